// The whole cut-out pipeline on generated photographs: decode the JPEG, the
// worker's RGB working buffer with its 10-megapixel reduction (second
// argument 1) or without (0), the border and drawing tests, inference with
// a tiny channel-mean model, the mask verdict, compositing and PNG
// encoding, with the time of each stage (counters *_ms, per run).
//
// Job: the same from the interface's side, for a 12-megapixel JPEG: from the
// import command's answer until its background job has sent
// "image:cutout-ready" (the session built beforehand, as after the first
// picture of a session), wall time beside the process's CPU time; the
// summary sets it against the second the cut-out may take.
//
// PngEncode: the cut-out's PNG at the codec's default settings as the
// worker writes it, in bands on a few threads (0), at the fast setting (1),
// and as libpng writes it alone on one thread at its defaults (2), the
// floor the summary compares the first with.
//
// Peak memory (job_peak_MB) is the process's peak during the runs above what
// it held before them; peak_per_rgba compares it with the decoded picture.
// Run one benchmark per process (--benchmark_filter) for the peak: memory
// that an earlier one freed but the allocator kept counts as held before.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "images/cutout/composite.h"
#include "images/cutout/decide.h"
#include "images/cutout/infer.h"
#include "images/cutout/job.h"
#include "images/cutout/session.h"
#include "images/codec.h"
#include "images/resample.h"
#include "peak_memory.h"
#include "ratio_reporter.h"
#include "support/harness.h"
#include "support/libpng_reference.h"
#include "support/onnx_writer.h"

namespace {

using namespace mosk;

// --- a product photograph: a dark, shaded object on a light, slightly noisy
// background, 4:3, as a JPEG of quality 90 --------------------------------
std::vector<uint8_t> photograph(uint32_t w, uint32_t h, uint32_t seed = 12345) {
  std::vector<uint8_t> rgb(size_t{w} * h * 3);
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

// CPU time of the whole process so far, every thread, user and system, in
// milliseconds: on a busy machine the wall time of work spread over threads
// says more about the machine than about the work.
double process_cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

// Milliseconds since `t`, and `t` moved to now.
double lap(std::chrono::steady_clock::time_point& t) {
  auto now = std::chrono::steady_clock::now();
  double ms = std::chrono::duration<double, std::milli>(now - t).count();
  t = now;
  return ms;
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
  // Per-stage time, summed over the iterations.
  double decode_ms = 0, reduce_ms = 0, decide_ms = 0, infer_ms = 0, composite_ms = 0, png_ms = 0;
  const double before_mb = status_mb("VmRSS");
  reset_peak();
  const double cpu_before = process_cpu_ms();
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    images::Image img = images::decode(jpeg);
    const uint32_t iw0 = img.width, ih0 = img.height;  // the decoded picture's own size
    decode_ms += lap(t);
    cutout::job::Size target = reduce ? cutout::job::inference_size(iw0, ih0) : cutout::job::Size{iw0, ih0};
    std::vector<uint8_t> rgb = cutout::job::working_rgb(std::move(img), target);
    const uint32_t iw = target.width, ih = target.height;
    reduce_ms += lap(t);
    bool plain = cutout::decide::plain_border(cutout::decide::border_stats(rgb.data(), rgb.size(), iw, ih));
    uint8_t drawing = cutout::decide::line_drawing_verdict(cutout::decide::ink_stats(rgb.data(), rgb.size(), iw, ih));
    decide_ms += lap(t);
    std::vector<uint8_t> mask = cutout::infer_mask(*engine, rgb.data(), rgb.size(), iw, ih);
    verdict = cutout::decide::mask_verdict(mask.data(), mask.size(), iw, ih);
    infer_ms += lap(t);
    std::vector<uint8_t> rgba = cutout::composite::cutout_rgba(std::move(rgb), std::move(mask), iw, ih);
    composite_ms += lap(t);
    std::vector<uint8_t> png = images::encode_png_rgba(rgba.data(), iw, ih);
    png_ms += lap(t);
    png_bytes = png.size();
    benchmark::DoNotOptimize(plain);
    benchmark::DoNotOptimize(drawing);
  }
  const double n = double(state.iterations());
  state.counters["cpu_ms"] = (process_cpu_ms() - cpu_before) / n;
  state.counters["decode_ms"] = decode_ms / n;
  state.counters["reduce_ms"] = reduce_ms / n;
  state.counters["decide_ms"] = decide_ms / n;
  state.counters["infer_ms"] = infer_ms / n;
  state.counters["composite_ms"] = composite_ms / n;
  state.counters["png_ms"] = png_ms / n;
  state.counters["width"] = w;
  state.counters["height"] = h;
  state.counters["mask_verdict"] = verdict;
  state.counters["png_MB"] = double(png_bytes) / 1e6;
  // The job's own peak above what the process held before it, against the
  // decoded RGBA picture.
  const double job_peak_mb = status_mb("VmHWM") - before_mb;
  state.counters["job_peak_MB"] = job_peak_mb;
  state.counters["peak_per_rgba"] = job_peak_mb / (double(w) * h * 4 / 1048576.0);
}

// PNG encoding of the same 10-megapixel cut-out (the 12-megapixel
// photograph reduced as the worker does): time, CPU time and size.
void PngEncode(benchmark::State& state) {
  const int64_t writer = state.range(0);
  const uint32_t w = 3651, h = 2739;
  std::vector<uint8_t> rgb = images::decode(photograph(w, h)).to_rgb();
  std::vector<uint8_t> mask(size_t{w} * h);
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = rgb[3 * i] < 128 ? 255 : 0;
  std::vector<uint8_t> rgba = cutout::composite::cutout_rgba(std::move(rgb), std::move(mask), w, h);
  size_t bytes = 0;
  const double cpu_before = process_cpu_ms();
  const images::PngEffort effort = writer == 1 ? images::PngEffort::Fast : images::PngEffort::Default;
  for (auto _ : state) {
    if (writer == 2) bytes = mosk::testing::libpng_default_png(rgba.data(), w, h, 4).size();
    else bytes = images::encode_png_rgba(rgba.data(), w, h, effort).size();
  }
  state.counters["cpu_ms"] = (process_cpu_ms() - cpu_before) / double(state.iterations());
  state.counters["png_MB"] = double(bytes) / 1e6;
}

// The 12-megapixel import, through the dispatcher, until the cut-out is
// stored and announced. Each round imports a different photograph (the
// noise differs), so each round cuts one out.
void Job(benchmark::State& state) {
  constexpr uint32_t w = 4000, h = 3000;
  setenv("MOSK_CUTOUT_EP", "cpu", 1);
  mosk::testing::Harness harness;
  harness.open_seeded();
  std::filesystem::create_directories(harness.resource_dir() / "models");
  std::string model = cutout::testing::reduce_mean_model(/*negate=*/true);
  std::ofstream(harness.resource_dir() / "models" / "u2net.onnx", std::ios::binary)
      .write(model.data(), long(model.size()));
  // Each photograph as a file of its own, imported by path as a picture
  // dropped on the window is.
  auto jpeg_file = [&](uint32_t pw, uint32_t ph, uint32_t seed) {
    std::vector<uint8_t> jpeg = photograph(pw, ph, seed);
    std::string path = harness.file("photo-" + std::to_string(seed) + ".jpg");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), long(jpeg.size()));
    return path;
  };
  // Returns the seconds from the import's answer to the cut-out, and adds
  // up the time to the answer and the CPU time after it.
  double import_ms = 0, cpu_ms = 0;
  auto import_and_wait = [&](const std::string& path) {
    auto t = std::chrono::steady_clock::now();
    harness.ok("image_import", {{"path", path}});
    import_ms += lap(t);
    const double cpu_answered = process_cpu_ms();
    harness.dispatcher().background().wait_idle();
    const double seconds = lap(t) / 1e3;
    cpu_ms += process_cpu_ms() - cpu_answered;
    size_t ready = 0;
    for (auto& e : harness.take_events()) ready += e.event == "image:cutout-ready";
    if (ready != 1) throw std::runtime_error("no cut-out");
    return seconds;
  };
  import_and_wait(jpeg_file(400, 300, 1));  // builds the session
  std::vector<std::string> files;
  for (int64_t i = 0; i < state.max_iterations; ++i) files.push_back(jpeg_file(w, h, uint32_t(100 + i)));
  size_t round = 0;
  import_ms = cpu_ms = 0;
  const double before_mb = status_mb("VmRSS");
  reset_peak();
  for (auto _ : state) state.SetIterationTime(import_and_wait(files[round++]));
  state.counters["cpu_ms"] = cpu_ms / double(state.iterations());
  state.counters["import_ms"] = import_ms / double(state.iterations());
  const double job_peak_mb = status_mb("VmHWM") - before_mb;
  state.counters["job_peak_MB"] = job_peak_mb;
  state.counters["peak_per_rgba"] = job_peak_mb / (double(w) * h * 4 / 1048576.0);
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
BENCHMARK(Job)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(PngEncode)->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

// A run's wall time per iteration, in milliseconds, by the start of its name.
double ms_of(const mosk::bench::RatioReporter::Times& times, const std::string& prefix) {
  for (const auto& [run, ms] : times)
    if (run.rfind(prefix, 0) == 0) return ms;
  return 0;
}

void summary(const mosk::bench::RatioReporter::Times& times) {
  if (double job = ms_of(times, "Job/"); job > 0)
    std::printf("cut-out of 12 MP after the import answered: %.0f ms; / 1000 ms = %.2f (target <= 1.00)\n", job,
                job / 1000);
  const double banded = ms_of(times, "PngEncode/0/"), libpng = ms_of(times, "PngEncode/2/");
  if (banded > 0 && libpng > 0)
    std::printf("default PNG in bands %.0f ms; libpng alone %.0f ms; bands / libpng = %.2f\n", banded, libpng,
                banded / libpng);
}

}  // namespace

int main(int argc, char** argv) {
  mosk::bench::RatioReporter reporter(summary);
  return mosk::bench::run_all(argc, argv, reporter);
}
