/*
 * Judges whether a picture shows one product on a plain background, and keeps the dismissed
 * suggestions and the seen note in the project's meta entries. The judgement accepts a picture
 * with transparency at once, shrinks the others to the analysis size, and runs the border test
 * before the line-drawing test. The dismissed keys are one JSON list, read, extended and written
 * back whole.
 */
#include "images/cutout/pick.h"

#include "images/cutout/decide.h"
#include "images/cutout/job.h"
#include "db/change_log.h"
#include "images/codec.h"
#include "images/resample.h"
#include "json/record.h"

namespace mosk::cutout::pick {

namespace {
constexpr uint32_t kAnalysisSide = 800;
constexpr uint32_t kMinSide = 32;
}  // namespace

records::PhotoSuggestState load_state(db::Connection& conn) {
  records::PhotoSuggestState out;
  if (auto text = db::meta_get(conn, kSkippedKey)) {
    try {
      out.skipped = json::read_text<std::vector<std::string>>(*text);
    } catch (const std::exception&) {
      out.skipped.clear();  // unreadable: as if nothing had been dismissed
    }
  }
  out.note_seen = conn.query_int("SELECT COUNT(*) FROM meta WHERE key = ?1", kNoteSeenKey) > 0;
  return out;
}

void skip_keys(db::Connection& conn, const std::vector<std::string>& keys) {
  std::vector<std::string> list = load_state(conn).skipped;
  // The search covers keys added in this same loop, so a stored [a] with the keys b, a, b becomes
  // [a, b].
  for (const std::string& key : keys)
    if (std::find(list.begin(), list.end(), key) == list.end()) list.push_back(key);
  db::meta_set(conn, kSkippedKey, json::to_text(list));
}

void note_seen(db::Connection& conn) { db::meta_set(conn, kNoteSeenKey, "1"); }

std::optional<bool> is_lone_product(std::span<const uint8_t> bytes) {
  images::Image img;
  try {
    img = images::decode(bytes);
  } catch (const images::ImageError&) {
    return std::nullopt;
  }
  if (job::has_transparency(img)) return true;
  std::vector<uint8_t> rgb = img.to_rgb();
  uint32_t w = img.width, h = img.height;
  img = {};
  images::FitSize fit = images::fit_inside(w, h, kAnalysisSide, kAnalysisSide);
  if (fit.width != w || fit.height != h) {
    rgb = images::resize_area(rgb.data(), w, h, images::kRgb, fit.width, fit.height);
    w = fit.width, h = fit.height;
  }
  // Tested after the reduction, so a long thin picture can fail: 4000 × 100 shrinks to 800 × 20,
  // and 20 is below 32.
  if (w < kMinSide || h < kMinSide) return std::nullopt;
  if (!decide::plain_border(decide::border_stats(rgb.data(), rgb.size(), w, h))) return false;
  return decide::line_drawing_verdict(rgb.data(), rgb.size(), w, h) != uint8_t(CutoutSkipReason::LineDrawing);
}

}  // namespace mosk::cutout::pick
