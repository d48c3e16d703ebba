// Plans under load: the quantity take-off of a version holding 100,000 live
// pins (the operation other areas call, and the command with its JSON
// reply), spread over 100 or over 100,000 products; and storing a drawing
// file of 50 and of 300 MB through plans_asset_store (a base64 data URL a
// third larger), in process through the dispatcher beside a floor (the
// bytes hashed and put into the image store by one INSERT OR IGNORE), and
// through the real program's JSON-lines bridge, whose bound on a call is
// the only bound on the file.
//
// Peak memory (peak_MB) is the peak during the call above what was held just
// before it, the call's arguments already built: the benchmark process's for
// the in-process runs, the program's for the bridge run. Wall and CPU time
// are given side by side (the program's CPU over all its threads). Each run
// is one call; run with --benchmark_repetitions=5 for medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "mosk_session.h"
#include "peak_memory.h"
#include "plans/pins/takeoff.h"
#include "state/project_access.h"
#include "support/harness.h"
#include "support/plans_builders.h"
#include "util/base64.h"
#include "util/ids.h"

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

// `mb` MB of bytes that do not compress, as a scanned plan's do, behind a
// PDF header.
std::string plan_pdf(int64_t mb) {
  std::string pdf = "%PDF-1.7\n";
  uint64_t seed = 12345;
  pdf.resize(static_cast<size_t>(mb) * 1'000'000);
  for (size_t i = 9; i + 8 <= pdf.size(); i += 8) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    std::memcpy(pdf.data() + i, &seed, 8);
  }
  return pdf;
}

Json store_args(int64_t mb) {
  return {{"dataUrl", "data:application/pdf;base64," + base64_encode(plan_pdf(mb))}, {"width", 0}, {"height", 0}};
}

void StorePlanFile(benchmark::State& state) {
  mosk::testing::Harness h;
  const Json args = store_args(state.range(0));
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

// The floor: the same bytes hashed and inserted, nothing decoded.
void StorePlanFileFloor(benchmark::State& state) {
  mosk::testing::Harness h;
  const std::string pdf = plan_pdf(state.range(0));
  double peak_mb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string project = h.open_seeded("floor-" + std::to_string(state.iterations()) + ".mosk");
    const double before_mb = status_mb("VmRSS");
    reset_peak();
    state.ResumeTiming();
    state::with_conn(h.states().app, [&](db::Connection& c) {
      c.prepare("INSERT OR IGNORE INTO images (hash, mime, bytes, width, height, created_at) "
                "VALUES (?1, 'application/pdf', ?2, 0, 0, 't')")
          .bind(1, sha256_hex(pdf))
          .bind_blob(2, pdf)
          .run();
    });
    state.PauseTiming();
    peak_mb = std::max(peak_mb, status_mb("VmHWM") - before_mb);
    h.call("file_close");
    std::filesystem::remove(project);
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = peak_mb;
}

// A line of /proc/PID/status in MB.
double program_status_mb(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::strlen(key) + 1)) / 1024.0;
  return 0;
}

void StorePlanFileThroughTheProgram(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("mosk-plans-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "config");
  const Json args = store_args(state.range(0));
  double peak_mb = 0, wall_ms = 0, cpu_ms = 0;
  {
    bench_session::MoskProgram program(dir / "config");
    for (auto _ : state) {
      state.PauseTiming();
      program.call("file_new", {{"path", (dir / "plan.mosk").string()}, {"name", "Plans"}});
      program.settle();
      const double before_mb = program_status_mb(program.pid(), "VmRSS");
      std::ofstream("/proc/" + std::to_string(program.pid()) + "/clear_refs") << "5";
      state.ResumeTiming();
      const bench_session::Sample s = program.call("plans_asset_store", args);
      state.PauseTiming();
      peak_mb = std::max(peak_mb, program_status_mb(program.pid(), "VmHWM") - before_mb);
      wall_ms = s.wall;
      cpu_ms = s.cpu;
      program.call("file_close", Json::object());
      fs::remove(dir / "plan.mosk");
      state.ResumeTiming();
    }
  }
  fs::remove_all(dir);
  state.counters["peak_MB"] = peak_mb;
  state.counters["wall_ms"] = wall_ms;
  state.counters["cpu_ms"] = cpu_ms;
}

}  // namespace

BENCHMARK(TakeOffOperation)->Arg(100)->Arg(kPins)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TakeOffCommand)->Arg(100)->Arg(kPins)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StorePlanFile)->Arg(50)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StorePlanFileFloor)->Arg(50)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StorePlanFileThroughTheProgram)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
