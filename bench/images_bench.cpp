// The image store under load: 1,000 generated photographs of 0.2 to 8 MB
// imported from files into one project (throughput and the project file's
// size), and image_get of a 5 MB picture (read, base64, reply).
//
// Imports run with "auto_cutout" off, so the numbers are those of the store
// itself; the cut-out jobs are measured by cutout_bench.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "dispatch/background.h"
#include "images/codec.h"
#include "product_photo.h"
#include "support/harness.h"

namespace {

using namespace mosk;

constexpr int kPhotos = 1000;
constexpr double kSmallest = 0.2e6, kLargest = 8e6;

// A 1600 × 1200 JPEG of a product on white, made once.
const std::vector<uint8_t>& base_photo() {
  static const std::vector<uint8_t> jpeg = bench_photo::product_on_white_jpeg(1600, 1200, 90);
  return jpeg;
}

// Photograph i of kPhotos: the base JPEG followed by distinct bytes up to a
// size spread evenly on a log scale from 0.2 to 8 MB (a reader stops at the
// end-of-image marker; the store keys and keeps every byte).
std::string photo(int i) {
  const size_t size = size_t(kSmallest * std::pow(kLargest / kSmallest, double(i) / (kPhotos - 1)));
  std::string bytes(base_photo().begin(), base_photo().end());
  uint32_t seed = uint32_t(i) * 2654435761u + 1;
  bytes.reserve(size);
  while (bytes.size() < size) {
    seed = seed * 1664525u + 1013904223u;
    bytes.push_back(char(seed >> 24));
  }
  return bytes;
}

void ImportThousandPhotos(benchmark::State& state) {
  mosk::testing::Harness h;
  std::ofstream(h.config_dir() / "settings.json") << R"({"auto_cutout": false})";
  std::vector<std::string> paths;
  double total_bytes = 0;
  for (int i = 0; i < kPhotos; ++i) {
    std::string bytes = photo(i);
    total_bytes += double(bytes.size());
    paths.push_back(h.file("photo-" + std::to_string(i) + ".jpg"));
    mosk::testing::write_bytes(paths.back(), bytes);
  }
  double file_mb = 0;
  int failures = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string project = h.open_seeded("import-" + std::to_string(state.iterations()) + ".mosk");
    state.ResumeTiming();
    for (const std::string& p : paths)
      if (!h.call("image_import", Json{{"path", p}}).ok) ++failures;
    h.dispatcher().background().wait_idle();
    state.PauseTiming();
    h.call("file_close");
    file_mb = double(std::filesystem::file_size(project)) / 1e6;
    std::filesystem::remove(project);
    state.ResumeTiming();
  }
  state.counters["photos_per_s"] = benchmark::Counter(double(kPhotos) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["MB_per_s"] = benchmark::Counter(total_bytes / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["photos_MB"] = total_bytes / 1e6;
  state.counters["file_MB"] = file_mb;
  state.counters["failures"] = failures;
}

void GetFiveMegabytePicture(benchmark::State& state) {
  mosk::testing::Harness h;
  h.open_seeded();
  std::string bytes = photo(0);
  while (bytes.size() < 5'000'000) bytes += photo(1).substr(0, 5'000'000 - bytes.size());
  std::string hash = h.build().image(bytes, "image/jpeg", 1600, 1200);
  size_t reply_chars = 0;
  for (auto _ : state) {
    mosk::testing::Answer a = h.call("image_get", Json{{"hash", hash}});
    reply_chars = a.value["data_url"].get_ref<const std::string&>().size();
  }
  state.counters["data_url_MB"] = double(reply_chars) / 1e6;
}

}  // namespace

BENCHMARK(ImportThousandPhotos)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GetFiveMegabytePicture)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
