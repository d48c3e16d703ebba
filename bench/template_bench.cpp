// Templates end to end, beside the work they cannot avoid:
// file_new_from_template with a user template of 1,000 products in 20 rooms,
// beside file_new of the same empty project.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "state/project_access.h"
#include "support/harness.h"
#include "util/ids.h"

namespace {

using namespace mosk;
namespace fs = std::filesystem;

struct Backend : mosk::testing::Harness {
  Json must(const std::string& name, Json args) {
    mosk::testing::Answer a = call(name, std::move(args));
    if (!a.ok) throw std::runtime_error(name + ": " + a.value.dump());
    return a.value;
  }
};

void new_file(benchmark::State& state, const std::string& template_id, Backend& b) {
  const std::string path = b.file("new.mosk");
  for (auto _ : state) {
    if (template_id.empty())
      b.must("file_new", {{"path", path}, {"name", "Bench"}, {"language", nullptr}});
    else
      b.must("file_new_from_template", {{"path", path}, {"projectName", "Bench"}, {"templateId", template_id},
                                         {"language", nullptr}, {"refFormat", nullptr}});
    state.PauseTiming();
    b.must("file_close", Json::object());
    state.ResumeTiming();
  }
}

void BM_FileNew(benchmark::State& state) {
  Backend b;
  new_file(state, "", b);
}
BENCHMARK(BM_FileNew)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_FileNewFromTemplate1000(benchmark::State& state) {
  Backend b;
  Json products = Json::array();
  for (int i = 0; i < 1000; ++i)
    products.push_back({{"name", "Product " + std::to_string(i)},
                        {"room", "Room " + std::to_string(i % 20)},
                        {"category", "Surfaces"}});
  const std::string id = b.must("template_save", {{"template",
                                                   {{"id", ""},
                                                    {"name", "Large"},
                                                    {"description", ""},
                                                    {"products", products},
                                                    {"is_builtin", false}}}})["id"];
  new_file(state, id, b);
}
BENCHMARK(BM_FileNewFromTemplate1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
