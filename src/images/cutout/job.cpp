/*
 * Takes one stored image from its original bytes to a stored cut-out, or to a recorded reason for
 * leaving it alone. process_image wraps run, which checks preferences, decodes, applies the pixel
 * tests, runs the shared engine, judges the mask, then composites, encodes and inserts the PNG.
 * Refusals go through record_skip, which stores the reason and emits an event; failures leave a
 * breadcrumb or a log line and store no reason. Picture buffers are moved from step to step, so
 * the order of the steps matters.
 */
#include "images/cutout/job.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>

#include "images/cutout/composite.h"
#include "images/cutout/decide.h"
#include "images/cutout/error.h"
#include "images/cutout/infer.h"
#include "images/cutout/project_at.h"
#include "images/cutout/session.h"
#include "images/codec.h"
#include "images/resample.h"
#include "images/rgb_in_place.h"
#include "images/store.h"
#include "settings/settings.h"
#include "util/big_buffer.h"
#include "util/ids.h"
#include "util/log.h"

namespace mosk::cutout {

// Prefers the message of the application error that the exception maps to, and falls back to its
// own text when there is no mapping.
std::string failure_text(const std::exception& e) {
  if (auto app = app_error_from(e)) return app->message();
  return e.what();
}

namespace job {

namespace {

constexpr uint64_t kMaxInferencePixels = 10'000'000;
constexpr uint32_t kMinSide = 32;
// Written with the new row and searched for by has_local_cutout; if the two uses differed,
// finished pictures would be processed again.
constexpr const char* kLocalMethod = "u2net-v1";

// All arguments are doubles, so fmt may hold only floating-point conversions, at most three;
// unused arguments are ignored. Text beyond 127 bytes is cut off.
std::string format(const char* fmt, double a, double b = 0, double c = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}

std::string size_text(uint32_t w, uint32_t h) { return std::to_string(w) + "×" + std::to_string(h); }

void emit(const JobContext& ctx, std::string_view event, Json payload) { ctx.shell.emit(event, payload); }

// The bytes of the original; the database's no-row failure when there is none.
std::vector<uint8_t> load_original(db::Connection& conn, const std::string& hash) {
  auto bytes = images::original_bytes(conn, hash);
  if (!bytes) throw db::NoRowsError();
  return std::move(*bytes);
}

// Counts only cut-outs made by this method, so one stored under another method does not stop the
// job.
bool has_local_cutout(db::Connection& conn, const std::string& hash) {
  return conn.query_int(
             "SELECT COUNT(*) FROM images WHERE parent_hash = ?1 AND kind = 'cutout' AND cutout_method = ?2", hash,
             kLocalMethod) > 0;
}

// Each database step makes its own call with the project path, so no connection reference is
// carried through decoding or the model run.
template <class F>
auto on_project(const JobContext& ctx, F&& work) {
  return with_project_at(ctx.states.app, ctx.project_path, std::forward<F>(work));
}

void run(const JobContext& ctx, const std::string& hash) {
  // 1-3: what the user asked for, and whether there is anything to do.
  images::RenderPreference pref;
  try {
    pref = on_project(ctx, [&](db::Connection& c) { return images::effective_render_preference(c, hash); });
  } catch (const std::exception&) {
    // Without a readable preference the job ends silently, with no breadcrumb and no event.
    return;
  }
  // This comes before the forced test, so a reason already present ends the job even when the
  // preference is "cutout".
  if (pref.skip_reason) return;
  const bool forced = pref.preference == "cutout";
  // The setting counts as on when it is absent, and a forced cut-out does not consult it.
  if (!forced && !settings::get_bool(ctx.shell, "auto_cutout", true)) return;
  try {
    if (on_project(ctx, [&](db::Connection& c) { return has_local_cutout(c, hash); })) return;
  } catch (const std::exception&) {
    // Not knowing is no reason to give up.
  }

  // 4-5: the pixels, upright.
  images::Image img;
  {
    // The inner block frees the encoded file once it is decoded, so it does not take up memory
    // beside the pixel buffers that follow.
    std::vector<uint8_t> bytes;
    try {
      bytes = on_project(ctx, [&](db::Connection& c) { return load_original(c, hash); });
    } catch (const std::exception& e) {
      breadcrumb(ctx.shell, "error", "load original " + hash + ": " + failure_text(e));
      return;
    }
    try {
      img = images::decode(bytes);
    } catch (const std::exception& e) {
      breadcrumb(ctx.shell, "error", "decode " + std::string(h8(hash)) + ": " + e.what());
      return;
    }
  }

  // 6-9: pictures that are already clean or too small are left alone, forced
  // or not. The size is the decoded picture's own: rows that other areas
  // wrote carry the sizes their callers chose.
  if (has_transparency(img)) return record_skip(ctx, hash, uint8_t(CutoutSkipReason::AlreadyTransparent), "alpha < 250 found");
  // Read before img is moved away below. Further down w and h take the target size, which is also
  // the size stored with the cut-out.
  uint32_t w = img.width, h = img.height;
  if (w < kMinSide || h < kMinSide) return record_skip(ctx, hash, uint8_t(CutoutSkipReason::TooSmall), size_text(w, h));
  // Very large pictures continue at reduced size, so their cut-out has fewer pixels than the
  // original.
  Size target = inference_size(w, h);
  if (target.width != w || target.height != h)
    breadcrumb(ctx.shell, "warning",
               "oversized image " + size_text(w, h) + " (" + format("%.1f", double(w) * h / 1e6) + " MP) — downsampled to " +
                   size_text(target.width, target.height) + " for inference");
  // This consumes img, so the transparency test, which needs the alpha channel, has to come
  // earlier.
  std::vector<uint8_t> rgb = working_rgb(std::move(img), target);
  w = target.width, h = target.height;

  // 10: the decision before the model, unless the user asked for the cut-out.
  if (!forced) {
    // The border goes first because ink is measured against its median colour, which says little
    // when the border is uneven.
    decide::BorderStats border = decide::border_stats(rgb.data(), rgb.size(), w, h);
    if (!decide::plain_border(border))
      return record_skip(ctx, hash, uint8_t(CutoutSkipReason::BusyBorder),
                         format("plain border %.0f%%, luma %.0f", border.uniform_fraction * 100, border.luma));
    // The statistics are taken once and passed to the verdict, so the same figures can be quoted
    // in the detail text.
    decide::InkStats ink = decide::ink_stats(rgb.data(), rgb.size(), w, h);
    if (decide::line_drawing_verdict(ink) == uint8_t(CutoutSkipReason::LineDrawing))
      return record_skip(ctx, hash, uint8_t(CutoutSkipReason::LineDrawing),
                         format("ink %.0f%% of frame, %.0f%% grey, %.0f%% solid", ink.ink_fraction * 100,
                                ink.grey_fraction * 100, ink.solid_fraction * 100));
  }

  // 11-13: the model.
  std::optional<std::filesystem::path> model = model_path(ctx.shell.resource_dir());
  // A missing model is reported but not stored as a skip reason, so it does not mark the picture
  // as unsuitable. The pixel tests above give their verdict even without a model.
  if (!model) {
    breadcrumb(ctx.shell, "error", "model not found — skipping " + std::string(h8(hash)));
    emit(ctx, "cutout:unavailable", Json{{"reason", "model_not_found"}});
    return;
  }
  std::shared_ptr<CutoutEngine> engine;
  try {
    // The engine comes from shared state and is held here through a shared pointer, which keeps it
    // alive during the run.
    engine = get_engine(ctx.states.cutout, *model);
  } catch (const std::exception& e) {
    breadcrumb(ctx.shell, "error", std::string("engine init failed: ") + e.what());
    emit(ctx, "cutout:unavailable", Json{{"reason", "engine_init_failed"}});
    return;
  }
  std::vector<uint8_t> mask;
  auto started = std::chrono::steady_clock::now();
  try {
    // The measured time covers all of infer_mask, including resampling and any wait for another
    // job to leave the session mutex.
    mask = infer_mask(*engine, rgb.data(), rgb.size(), w, h);
  } catch (const std::exception& e) {
    breadcrumb(ctx.shell, "error", "inference " + std::string(h8(hash)) + ": " + e.what());
    return;
  }
  auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
  breadcrumb(ctx.shell, "info",
             "inference " + std::string(h8(hash)) + " (" + size_text(w, h) + ") via " + engine->provider + " in " +
                 duration_text(elapsed.count()));
  // This job's hold on the engine ends before compositing; the breadcrumb above still needed
  // engine->provider.
  engine.reset();

  // 14: the decision on the model's mask; forced cut-outs are refused only
  // when the model found nothing.
  uint8_t verdict = decide::mask_verdict(mask.data(), mask.size(), w, h);
  // A forced picture with four pieces goes on, while an unforced one stops here. A mask that is
  // too small stops both.
  if (verdict == uint8_t(CutoutSkipReason::MaskTooSmall) || (verdict != kNoObjection && !forced)) {
    // The verdict is only a code, so the statistics are computed again for the detail text, on
    // this path alone.
    decide::MaskStats m = decide::mask_stats(mask.data(), mask.size(), w, h);
    char detail[96];
    std::snprintf(detail, sizeof detail, "product %.0f%% of frame, %u pieces, %u edges", m.coverage * 100, m.pieces,
                  m.edges);
    return record_skip(ctx, hash, verdict, detail);
  }

  // 15-17: compositing, the PNG, the row.
  std::vector<uint8_t> rgba = composite::cutout_rgba(std::move(rgb), std::move(mask), w, h);
  // The encoder gets a bare pointer and the dimensions, so a short buffer must be caught before it
  // is called.
  if (rgba.size() / 4 < size_t{w} * h) {
    breadcrumb(ctx.shell, "error", "rgba buffer mismatch for " + std::string(h8(hash)));
    return;
  }
  std::vector<uint8_t> png;
  try {
    png = images::encode_png_rgba(rgba.data(), w, h);
  } catch (const std::exception& e) {
    breadcrumb(ctx.shell, "error", "PNG encode " + std::string(h8(hash)) + ": " + e.what());
    return;
  }
  // Frees the uncompressed picture before the database work; only the PNG is needed from here.
  rgba = {};
  // A view into png, which must stay unchanged until the insert has finished.
  std::string_view png_bytes(reinterpret_cast<const char*>(png.data()), png.size());
  // The key is the SHA-256 of the PNG bytes, so identical output gives the identical hash.
  images::NewImage row{sha256_hex(png_bytes), "image/png", png_bytes, w, h, format_rfc3339(ctx.clock())};
  try {
    on_project(ctx, [&](db::Connection& c) { return images::insert_cutout(c, row, hash, kLocalMethod); });
  } catch (const std::exception& e) {
    breadcrumb(ctx.shell, "error", "DB insert " + std::string(h8(hash)) + ": " + failure_text(e));
    return;
  }
  // Sent only after the insert succeeded, so whoever receives the event can find the row under
  // cutoutHash.
  emit(ctx, "image:cutout-ready", Json{{"originalHash", hash}, {"cutoutHash", row.hash}});
  breadcrumb(ctx.shell, "info", "done: original=" + std::string(h8(hash)) + " cutout=" + std::string(h8(row.hash)));
}

}  // namespace

// Each message goes both to the log and, as an event, to the interface.
void breadcrumb(platform::Shell& shell, std::string_view level, std::string_view message) {
  log_line("cutout][" + std::string(level), message);
  shell.emit("cutout:breadcrumb", Json{{"level", level}, {"category", "cutout"}, {"message", message}});
}

void record_skip(const JobContext& ctx, const std::string& hash, uint8_t reason, std::string_view detail) {
  // The reason is stored and sent as text, not as its number: 6 becomes "too-small". A code
  // outside the table becomes "unknown".
  std::string text(skip_reason_text(reason).value_or("unknown"));
  breadcrumb(ctx.shell, "info", "not cleaning " + std::string(h8(hash)) + ": " + text + " (" + std::string(detail) + ")");
  try {
    on_project(ctx, [&](db::Connection& c) { images::set_skip_reason(c, hash, text); });
  } catch (const std::exception&) {
    // The event still tells the interface what was decided.
  }
  emit(ctx, "image:cutout-skipped", Json{{"originalHash", hash}, {"reason", text}});
}

// Only pictures decoded from an RGBA source are examined; a buffer shorter than its dimensions
// counts as opaque.
bool has_transparency(const images::Image& img) {
  if (img.source != images::SourceColor::Rgba || img.rgba.size() < img.pixel_count() * 4) return false;
  // Samples a grid instead of every pixel: a width of 640 gives a step of 10, and widths below 128
  // give a step of 1. The lower bound of 1 keeps the loops advancing.
  const uint32_t sx = std::max<uint32_t>(1, img.width / 64), sy = std::max<uint32_t>(1, img.height / 64);
  for (uint32_t y = 0; y < img.height; y += sy)
    for (uint32_t x = 0; x < img.width; x += sx)
      if (img.rgba[(size_t{y} * img.width + x) * 4 + 3] < 250) return true;
  return false;
}

std::vector<uint8_t> working_rgb(images::Image&& img, Size target) {
  // The dimensions are copied first because the next line moves the image away.
  const uint32_t w = img.width, h = img.height;
  std::vector<uint8_t> rgb = images::take_rgb(std::move(img));
  if (target.width == w && target.height == h) return rgb;
  const size_t pixels = size_t{target.width} * target.height;
  // Room for four bytes a pixel is reserved though three are used, so that cutout_rgba can add the
  // alpha without reallocating.
  std::vector<uint8_t> reduced = reserved_bytes(pixels * 4);
  reduced.resize(pixels * 3);
  images::resize_lanczos3_into(rgb.data(), w, h, images::kRgb, target.width, target.height, reduced.data());
  return reduced;
}

Size inference_size(uint32_t width, uint32_t height) {
  const double pixels = double(width) * height;
  if (pixels <= double(kMaxInferencePixels)) return {width, height};
  // The limit applies to the area, so each side scales by the square root: 8000 × 5000 is four
  // times the limit, giving a factor of 0.5 and 4000 × 2500.
  const double factor = std::sqrt(double(kMaxInferencePixels) / pixels);
  // Rounding could bring a very thin side to 0, so it is held at 1. Rounded sides may also put the
  // area slightly above the limit.
  auto side = [factor](uint32_t s) { return uint32_t(std::max<long long>(1, std::llround(s * factor))); };
  return {side(width), side(height)};
}

std::string duration_text(int64_t nanos) {
  // Whole units and a fraction without trailing zeros, in the largest unit
  // that is at least 1.
  struct Unit {
    int64_t size;
    const char* name;
    int digits;
  } units[] = {{1'000'000'000, "s", 9}, {1'000'000, "ms", 6}, {1'000, "µs", 3}};
  // A negative duration is shown as "0ns".
  if (nanos < 0) nanos = 0;
  for (const Unit& u : units) {
    if (nanos < u.size) continue;
    std::string text = std::to_string(nanos / u.size);
    std::string fraction = std::to_string(nanos % u.size);
    // The remainder needs its leading zeros back: 1,000,005 ns leaves 5, padded to 000005, which
    // gives "1.000005ms". Trailing zeros are then dropped, so 1,500,000,000 ns reads "1.5s".
    fraction.insert(0, size_t(u.digits) - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
    return text + u.name;
  }
  return std::to_string(nanos) + "ns";
}

// The last stop for exceptions that run does not handle itself, such as a failed allocation in
// working_rgb. They are logged without an event, and the caller is not told of the failure.
void process_image(const JobContext& ctx, const std::string& hash) {
  try {
    run(ctx, hash);
  } catch (const std::exception& e) {
    log_line("cutout", "job for " + std::string(h8(hash)) + " failed: " + e.what());
  }
}

}  // namespace job
}  // namespace mosk::cutout
