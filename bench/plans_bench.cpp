// Plans under load: the quantity take-off of a version holding 100,000 live
// pins (the operation other areas call, and the command with its JSON
// reply), spread over 100 or over 100,000 products; and storing a 50 MB PDF
// drawing through plans_asset_store (a base64 data URL of about 67 MB).
//
// Peak memory (peak_MB) is the process's peak during the call above what it
// held just before it, the call's arguments already built. Run with
// --benchmark_repetitions=5 for medians (each PDF run is one call).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>

#include "peak_memory.h"
#include "plans/pins/takeoff.h"
#include "state/project_access.h"
#include "support/harness.h"
#include "support/plans_builders.h"
#include "util/base64.h"

namespace {

using namespace mosk;

constexpr int64_t kPins = 100'000;

// A project with kPins live pins of one drawing in the active version over
// `products` products, and as many deleted pins, which must not count.
struct PinnedProject {
  mosk::testing::Harness h;
  std::string version;
  explicit PinnedProject(int64_t products) {
    h.open_seeded();
    auto b = h.build();
    version = *h.meta("active_version_id");
    mosk::testing::PinRow row;
    row.version_id = version;
    row.drawing_id = mosk::testing::plan_drawing(b, "Plan");
    row.count = 2;
    mosk::testing::plan_pins_bulk(b, row, kPins, products, "p-");
    mosk::testing::plan_pins_bulk(b, row, kPins, products, "gone-");
    b.sql("UPDATE plan_pins SET deleted_at = updated_at WHERE id LIKE 'gone-%'");
    b.sql("ANALYZE");
  }
};

void TakeOffOperation(benchmark::State& state) {
  PinnedProject p(state.range(0));
  size_t entries = 0;
  for (auto _ : state) {
    auto q = state::with_conn(p.h.states().app,
                              [](db::Connection& c) { return plans::pins::pinned_quantities_for_active_version(c); });
    entries = q.size();
    benchmark::DoNotOptimize(q);
  }
  state.counters["products"] = double(entries);
  state.counters["pins_per_s"] = benchmark::Counter(double(kPins) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void TakeOffCommand(benchmark::State& state) {
  PinnedProject p(state.range(0));
  size_t entries = 0;
  for (auto _ : state) {
    mosk::testing::Answer a = p.h.call("plans_pinned_quantities", Json{{"versionId", p.version}});
    entries = a.value.size();
  }
  state.counters["products"] = double(entries);
}

void StoreFiftyMegabytePdf(benchmark::State& state) {
  mosk::testing::Harness h;
  std::string pdf = "%PDF-1.7\n";
  uint32_t seed = 12345;
  pdf.reserve(50'000'000);
  while (pdf.size() < 50'000'000) {
    seed = seed * 1664525u + 1013904223u;
    pdf.push_back(char(seed >> 24));
  }
  const Json args = {{"dataUrl", "data:application/pdf;base64," + base64_encode(pdf)}, {"width", 0}, {"height", 0}};
  pdf = {};
  double peak_mb = 0, file_mb = 0;
  int failures = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string project = h.open_seeded("pdf-" + std::to_string(state.iterations()) + ".mosk");
    Json call_args = args;
    const double before_mb = status_mb("VmRSS");
    reset_peak();
    state.ResumeTiming();
    if (!h.call("plans_asset_store", std::move(call_args)).ok) ++failures;
    state.PauseTiming();
    peak_mb = std::max(peak_mb, status_mb("VmHWM") - before_mb);
    h.call("file_close");
    file_mb = double(std::filesystem::file_size(project)) / 1e6;
    std::filesystem::remove(project);
    state.ResumeTiming();
  }
  state.counters["data_url_MB"] = double(args["dataUrl"].get_ref<const std::string&>().size()) / 1e6;
  state.counters["peak_MB"] = peak_mb;
  state.counters["file_MB"] = file_mb;
  state.counters["failures"] = failures;
}

}  // namespace

BENCHMARK(TakeOffOperation)->Arg(100)->Arg(kPins)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TakeOffCommand)->Arg(100)->Arg(kPins)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StoreFiftyMegabytePdf)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
