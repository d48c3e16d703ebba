// Plans under load: the quantity take-off of a version holding 100,000 live
// pins (the operation other areas call, and the command with its JSON
// reply), spread over 100 or over 100,000 products; and storing a drawing
// file of 50 and of 300 MB through plans_asset_store (a base64 data URL a
// third larger) beside a floor, the bytes hashed and put into the image
// store by one INSERT OR IGNORE. The store runs four ways, interleaved round
// after round (each round in another order), so that a slow spell of the
// machine falls on all of them:
//   lines  through the real program's JSON-lines bridge, whose bound on a
//          call is the only bound on the file;
//   http   through the loopback HTTP bridge, in process;
//   call   in process through the dispatcher, the arguments a built value;
//   floor  the bytes, already decoded, hashed and inserted.
//
// Peak memory (*_peak_MB, in MiB) is the peak during the call above what
// was held just before it, the call's text or arguments (or the floor's
// bytes) already built: the benchmark process's for the in-process runs,
// the program's for the lines run. Wall and CPU time are the medians of the
// rounds; CPU is the process's over all its threads (the program's for the
// lines run). The least any store of the row holds is the row's record,
// which SQLite builds whole in memory before it writes it: the file's size
// once. Storing from a data URL holds the file's bytes besides, decoded as
// the call's text arrives: twice the file's size in all.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

#include "bare_post.h"
#include "interleaved.h"
#include "mosk_session.h"
#include "peak_memory.h"
#include "platform/http_bridge.h"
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

std::string store_args_text(const std::string& pdf) {
  return R"({"dataUrl":"data:application/pdf;base64,)" + base64_encode(pdf) + R"(","width":0,"height":0})";
}

struct Run {
  double wall_ms = 0, cpu_ms = 0, peak_mb = 0;
};

// One run in this process: the peak above what it held before, its wall
// and CPU time.
template <class F>
Run in_process(F&& work) {
  const double before_mb = status_mb("VmRSS");
  reset_peak();
  const double cpu0 = mosk::bench::process_cpu_ms();
  const double wall0 = bench_session::now_ms();
  work();
  Run r{bench_session::now_ms() - wall0, mosk::bench::process_cpu_ms() - cpu0, 0};
  r.peak_mb = status_mb("VmHWM") - before_mb;
  return r;
}

// Each way of storing the file, with what it needs around it.
class StoreWays {
 public:
  explicit StoreWays(int64_t mb)
      : dir_(std::filesystem::temp_directory_path() / ("mosk-plans-bench-" + std::to_string(::getpid()))),
        pdf_(plan_pdf(mb)),
        args_text_(store_args_text(pdf_)),
        args_(Json::parse(args_text_)) {
    std::filesystem::create_directories(dir_ / "config");
    program_ = std::make_unique<bench_session::MoskProgram>(dir_ / "config");
    http_ = std::make_unique<platform::HttpBridge>(assets_, h_.dispatcher().bridge_invoke(), "bench-token");
    url_ = "http://127.0.0.1:" + std::to_string(http_->bind(0)) + "/invoke/plans_asset_store";
    serving_ = std::thread([this] { http_->serve(); });
    headers_ = curl_slist_append(headers_, "Authorization: Bearer bench-token");
    headers_ = curl_slist_append(headers_, "Content-Type: application/json");
    headers_ = curl_slist_append(headers_, "Expect:");
  }
  ~StoreWays() {
    http_->stop();
    serving_.join();
    curl_slist_free_all(headers_);
    program_.reset();
    std::filesystem::remove_all(dir_);
  }

  Run lines() {
    const std::string project = (dir_ / "plan.mosk").string();
    program_->call("file_new", {{"path", project}, {"name", "Plans"}});
    program_->settle();
    const std::string program = std::to_string(program_->pid());
    const double before_mb = status_mb("VmRSS", program);
    reset_peak(program);
    const bench_session::Sample s = program_->call("plans_asset_store", args_);
    Run r{s.wall, s.cpu, status_mb("VmHWM", program) - before_mb};
    program_->call("file_close", Json::object());
    std::filesystem::remove(project);
    return r;
  }
  Run http() {
    const std::string project = h_.open_seeded("http.mosk");
    std::string answer;
    const Run r = in_process([&] { answer = mosk::bench::bare_post(url_, headers_, args_text_); });
    check(answer.starts_with(R"({"ok":")"), "http", answer);
    close(project);
    return r;
  }
  Run call() {
    const std::string project = h_.open_seeded("call.mosk");
    Json args = args_;
    bool ok = false;
    const Run r = in_process([&] { ok = h_.call("plans_asset_store", std::move(args)).ok; });
    check(ok, "call", "");
    close(project);
    return r;
  }
  Run floor() {
    const std::string project = h_.open_seeded("floor.mosk");
    const Run r = in_process([&] {
      state::with_conn(h_.states().app, [&](db::Connection& c) {
        c.prepare("INSERT OR IGNORE INTO images (hash, mime, bytes, width, height, created_at) "
                  "VALUES (?1, 'application/pdf', ?2, 0, 0, 't')")
            .bind(1, sha256_hex(pdf_))
            .bind_blob(2, pdf_)
            .run();
      });
    });
    close(project);
    return r;
  }

  double file_mb() const { return double(pdf_.size()) / (1 << 20); }
  double data_url_mb() const { return double(args_text_.size()) / (1 << 20); }

 private:
  static void check(bool ok, const char* way, const std::string& answer) {
    if (!ok) throw std::runtime_error(std::string(way) + ": the store failed " + answer.substr(0, 300));
  }
  void close(const std::string& project) {
    h_.call("file_close");
    std::filesystem::remove(project);
  }

  std::filesystem::path dir_;
  std::string pdf_, args_text_;
  Json args_;
  mosk::testing::Harness h_;
  assets::AssetProvider assets_ = assets::AssetProvider::embedded();
  std::unique_ptr<bench_session::MoskProgram> program_;
  std::unique_ptr<platform::HttpBridge> http_;
  std::thread serving_;
  std::string url_;
  curl_slist* headers_ = nullptr;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Three rounds of the four ways, each round in another order.
void StorePlanFile(benchmark::State& state) {
  StoreWays ways(state.range(0));
  const std::vector<std::pair<std::string, Run (StoreWays::*)()>> all = {
      {"lines", &StoreWays::lines}, {"http", &StoreWays::http}, {"call", &StoreWays::call}, {"floor", &StoreWays::floor}};
  std::map<std::string, std::vector<Run>> runs;
  for (auto _ : state) {
    for (size_t round = 0; round < 3; ++round)
      for (size_t k = 0; k < all.size(); ++k) {
        const auto& [name, way] = all[(k + round) % all.size()];
        runs[name].push_back((ways.*way)());
      }
  }
  for (const auto& [name, list] : runs) {
    std::vector<double> wall, cpu;
    double peak = 0;
    for (const Run& r : list) {
      wall.push_back(r.wall_ms);
      cpu.push_back(r.cpu_ms);
      peak = std::max(peak, r.peak_mb);
    }
    state.counters[name + "_peak_MB"] = peak;
    state.counters[name + "_wall_ms"] = median(wall);
    state.counters[name + "_cpu_ms"] = median(cpu);
  }
  state.counters["file_MB"] = ways.file_mb();
  state.counters["data_url_MB"] = ways.data_url_mb();
}

}  // namespace

BENCHMARK(TakeOffOperation)->Arg(100)->Arg(kPins)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TakeOffCommand)->Arg(100)->Arg(kPins)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StorePlanFile)->Arg(50)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
