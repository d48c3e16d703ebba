// The whole cut-out pipeline on generated photographs: decode the JPEG, apply
// the worker's 10-megapixel reduction (second argument 1) or not (0), the
// border and drawing tests, inference with a tiny channel-mean model,
// the mask verdict, compositing and PNG encoding.
//
// Peak memory is the process's, so measure one size per process, e.g.
//   /usr/bin/time -v build/cutout_bench --benchmark_filter='Pipeline/40/1'
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "cutout/composite.h"
#include "cutout/decide.h"
#include "cutout/infer.h"
#include "cutout/session.h"
#include "images/codec.h"
#include "images/resample.h"
#include "support/onnx_writer.h"

namespace {

using namespace mosk;

// --- a product photograph: a dark, shaded object on a light, slightly noisy
// background, 4:3, as a JPEG of quality 90 --------------------------------
std::vector<uint8_t> photograph(uint32_t w, uint32_t h) {
  std::vector<uint8_t> rgb(size_t{w} * h * 3);
  uint32_t seed = 12345;
  const double cx = w / 2.0, cy = h * 0.55, rx = w * 0.22, ry = h * 0.3;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      int noise = int(seed >> 29) - 4;
      double dx = (x - cx) / rx, dy = (y - cy) / ry;
      uint8_t* p = &rgb[(size_t{y} * w + x) * 3];
      if (dx * dx + dy * dy < 1.0) {
        double shade = 0.6 + 0.4 * dx;
        p[0] = uint8_t(std::clamp(90 * shade + noise, 0.0, 255.0));
        p[1] = uint8_t(std::clamp(50 * shade + noise, 0.0, 255.0));
        p[2] = uint8_t(std::clamp(30 * shade + noise, 0.0, 255.0));
      } else {
        int bg = 240 - int(10.0 * y / h) + noise;
        p[0] = p[1] = p[2] = uint8_t(std::clamp(bg, 0, 255));
      }
    }
  return images::encode_jpeg_rgb(rgb.data(), w, h, 90);
}

std::shared_ptr<cutout::CutoutEngine> bench_engine() {
  static std::shared_ptr<cutout::CutoutEngine> engine = [] {
    auto dir = std::filesystem::temp_directory_path() / ("mosk-cutout-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "models");
    std::string bytes = cutout::testing::reduce_mean_model(/*negate=*/true);
    std::ofstream(dir / "models" / "u2net.onnx", std::ios::binary).write(bytes.data(), long(bytes.size()));
    setenv("MOSK_CUTOUT_EP", "cpu", 1);
    static cutout::CutoutState state;
    auto e = cutout::engine_for(state, dir);
    std::filesystem::remove_all(dir);
    return e;
  }();
  return engine;
}

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;
}

void Pipeline(benchmark::State& state) {
  const double mp = double(state.range(0));
  const bool reduce = state.range(1) != 0;
  const uint32_t w = uint32_t(std::lround(std::sqrt(mp * 1e6 * 4 / 3)));
  const uint32_t h = uint32_t(std::lround(w * 0.75));
  const std::vector<uint8_t> jpeg = photograph(w, h);
  auto engine = bench_engine();
  size_t png_bytes = 0;
  int verdict = 0;
  for (auto _ : state) {
    images::Image img = images::decode(jpeg);
    uint32_t iw = img.width, ih = img.height;  // the decoded picture's own size
    std::vector<uint8_t> rgb = img.to_rgb();
    img.rgba = {};
    if (reduce && uint64_t{iw} * ih > 10'000'000) {
      double f = std::sqrt(10'000'000.0 / (double(iw) * ih));
      uint32_t rw = std::max<uint32_t>(1, uint32_t(std::lround(iw * f)));
      uint32_t rh = std::max<uint32_t>(1, uint32_t(std::lround(ih * f)));
      rgb = images::resize_lanczos3(rgb.data(), iw, ih, 3, rw, rh);
      iw = rw, ih = rh;
    }
    bool plain = cutout::decide::plain_border(cutout::decide::border_stats(rgb.data(), rgb.size(), iw, ih));
    uint8_t drawing = cutout::decide::line_drawing_verdict(rgb.data(), rgb.size(), iw, ih);
    std::vector<uint8_t> mask = cutout::infer_mask(*engine, rgb.data(), rgb.size(), iw, ih);
    verdict = cutout::decide::mask_verdict(mask.data(), mask.size(), iw, ih);
    std::vector<uint8_t> png = cutout::composite::cutout_png(std::move(rgb), std::move(mask), iw, ih);
    png_bytes = png.size();
    benchmark::DoNotOptimize(plain);
    benchmark::DoNotOptimize(drawing);
  }
  state.counters["width"] = w;
  state.counters["height"] = h;
  state.counters["mask_verdict"] = verdict;
  state.counters["png_MB"] = double(png_bytes) / 1e6;
  state.counters["peak_rss_MB"] = peak_rss_mb();
}

}  // namespace

BENCHMARK(Pipeline)
    ->Args({1, 1})
    ->Args({12, 1})
    ->Args({40, 1})
    ->Args({12, 0})
    ->Args({40, 0})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
