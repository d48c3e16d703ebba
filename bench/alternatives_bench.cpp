// The alternative lists and summaries end to end on the generated project of
// the product benchmarks (10,000 products × 3 alternatives, a choice in each
// of the 3 schemes of a product's room), each beside the raw SQL that reads
// the same rows (the ratio is command ÷ raw):
//  - alternatives_list_all (30,000 alternatives with their chosen flags);
//  - alternatives_summaries (10,000 priced summaries with covers).
#include <benchmark/benchmark.h>

#include "alternatives/store.h"
#include "product_project.h"

namespace {

using namespace bench_project;

// The raw read of the summaries: live products with their chosen alternative's
// priced columns, no effective-scheme rule, no arithmetic.
constexpr const char* kSummaryRawSql =
    "SELECT p.id, p.demand_qty, p.demand_unit, p.waste_factor_pct, a.unit_price, a.qty, a.coverage_per_unit, "
    "a.coverage_unit, a.currency FROM products p JOIN scheme_products sp ON sp.product_id = p.id "
    "JOIN presentation_rooms pr ON pr.scheme_id = sp.scheme_id "
    "LEFT JOIN alternatives a ON a.id = sp.chosen_alt_id WHERE p.deleted_at IS NULL";

void BM_ListAll(benchmark::State& state) {
  Project p;
  if (must(p.h, "alternatives_list_all", Json::object()).size() != kProducts * kAltsPerProduct)
    throw std::runtime_error("alternatives");
  for (auto _ : state) benchmark::DoNotOptimize(must(p.h, "alternatives_list_all", Json::object()));
}
BENCHMARK(BM_ListAll)->Unit(benchmark::kMillisecond);

void BM_ListAllRawSql(benchmark::State& state) {
  Project p;
  for (auto _ : state)
    p.on_db([&](db::Connection& c) { benchmark::DoNotOptimize(read_all(c, alternatives::list_all_sql())); });
}
BENCHMARK(BM_ListAllRawSql)->Unit(benchmark::kMillisecond);

void BM_Summaries(benchmark::State& state) {
  Project p;
  if (must(p.h, "alternatives_summaries", Json::object()).size() != kProducts) throw std::runtime_error("summaries");
  for (auto _ : state) benchmark::DoNotOptimize(must(p.h, "alternatives_summaries", Json::object()));
}
BENCHMARK(BM_Summaries)->Unit(benchmark::kMillisecond);

void BM_SummariesRawSql(benchmark::State& state) {
  Project p;
  for (auto _ : state) p.on_db([&](db::Connection& c) { benchmark::DoNotOptimize(read_all(c, kSummaryRawSql)); });
}
BENCHMARK(BM_SummariesRawSql)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
