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

namespace {

using namespace mosk;

// --- a 1×3×320×320 -> 1×1×320×320 model: the negated channel mean -----------
void varint(std::string& o, uint64_t v) {
  for (; v >= 0x80; v >>= 7) o += char(0x80 | (v & 0x7f));
  o += char(v);
}
void field(std::string& o, int f, const std::string& bytes) {
  varint(o, uint64_t(f) << 3 | 2);
  varint(o, bytes.size());
  o += bytes;
}
void field(std::string& o, int f, int64_t v) {
  varint(o, uint64_t(f) << 3);
  varint(o, uint64_t(v));
}
std::string tensor(const std::string& name, std::vector<int64_t> dims) {
  std::string shape, tt, type, vi;
  for (int64_t d : dims) {
    std::string dim;
    field(dim, 1, d);
    field(shape, 1, dim);
  }
  field(tt, 1, int64_t{1});
  field(tt, 2, shape);
  field(type, 1, tt);
  field(vi, 1, name);
  field(vi, 2, type);
  return vi;
}
std::string negated_mean_model() {
  std::string axes, keep, mean, neg, graph, opset, model;
  field(axes, 1, std::string("axes"));
  field(axes, 8, int64_t{1});
  field(axes, 20, int64_t{7});
  field(keep, 1, std::string("keepdims"));
  field(keep, 3, int64_t{1});
  field(keep, 20, int64_t{2});
  field(mean, 1, std::string("input"));
  field(mean, 2, std::string("mean"));
  field(mean, 4, std::string("ReduceMean"));
  field(mean, 5, axes);
  field(mean, 5, keep);
  field(neg, 1, std::string("mean"));
  field(neg, 2, std::string("output"));
  field(neg, 4, std::string("Neg"));
  field(graph, 1, mean);
  field(graph, 1, neg);
  field(graph, 2, std::string("bench"));
  field(graph, 11, tensor("input", {1, 3, 320, 320}));
  field(graph, 12, tensor("output", {1, 1, 320, 320}));
  field(opset, 1, std::string());
  field(opset, 2, int64_t{13});
  field(model, 1, int64_t{7});
  field(model, 7, graph);
  field(model, 8, opset);
  return model;
}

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
    std::string bytes = negated_mean_model();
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
    std::vector<uint8_t> png = cutout::composite::cutout_png(rgb.data(), rgb.size(), mask.data(), mask.size(), iw, ih);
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
