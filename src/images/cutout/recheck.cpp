/*
 * Measures the photographs cut out on the device once more and stores a skip reason on those the
 * rules refuse. The pass lists the hashes, then for each one loads both pictures, decides and
 * stores, and finally writes the meta entry that stops later passes. Each database step takes the
 * project lock on its own, while decoding and measuring run without it. The data can therefore
 * change between steps, which is why the update repeats the conditions of the listing.
 */
#include "images/cutout/recheck.h"

#include <optional>
#include <string>
#include <vector>

#include "images/cutout/decide.h"
#include "images/cutout/project_at.h"
#include "db/change_log.h"
#include "images/codec.h"
#include "util/log.h"

namespace mosk::cutout::recheck {

namespace {

// None once the file has been rechecked.
std::optional<std::vector<std::string>> candidates(db::Connection& conn) {
  // None and an empty list differ for run: none ends the pass at once, while an empty list still
  // leads to the mark being written.
  if (conn.query_int("SELECT COUNT(*) FROM meta WHERE key = ?1", kMetaKey) > 0) return std::nullopt;
  // EXISTS rather than a join yields each original once, however many cut-outs it has. One
  // "cloud-" cut-out is enough to leave an original out, even beside a "u2net-v1" one.
  auto st = conn.prepare(
      "SELECT o.hash FROM images o WHERE o.kind = 'original' AND o.render_preference = 'auto' "
      "AND o.cutout_forced = 0 AND o.cutout_skip_reason IS NULL "
      "AND EXISTS (SELECT 1 FROM images c WHERE c.parent_hash = o.hash AND c.kind = 'cutout' "
      "AND c.cutout_method = 'u2net-v1') "
      "AND NOT EXISTS (SELECT 1 FROM images c WHERE c.parent_hash = o.hash AND c.kind = 'cutout' "
      "AND c.cutout_method LIKE 'cloud-%') ORDER BY o.hash");
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.get_text(0));
  return out;
}

// Holds its own bytes, so the pictures can be decoded after the lock is released.
struct Pair {
  std::vector<uint8_t> original, cutout;
};

// The original and its newest on-device cut-out.
std::optional<Pair> load_pair(db::Connection& conn, const std::string& hash) {
  auto st = conn.prepare(
      "SELECT o.bytes, c.bytes FROM images o JOIN images c ON c.parent_hash = o.hash AND c.kind = 'cutout' "
      "AND c.cutout_method = 'u2net-v1' WHERE o.hash = ?1 AND o.kind = 'original' "
      "ORDER BY c.created_at DESC LIMIT 1");
  st.bind(1, hash);
  // No row when the original or its cut-out went away after the listing; run then passes over the
  // hash.
  if (!st.step()) return std::nullopt;
  return Pair{st.get_blob(0), st.get_blob(1)};
}

// Only while the original is still cleaned automatically: a choice the user
// made meanwhile, or a reason stored meanwhile, is kept.
bool store_reason(db::Connection& conn, const std::string& hash, std::string_view reason) {
  return conn.execute(
             "UPDATE images SET cutout_skip_reason = ?1 WHERE hash = ?2 AND kind = 'original' "
             "AND render_preference = 'auto' AND cutout_forced = 0 AND cutout_skip_reason IS NULL",
             reason, hash) > 0;
}

bool project_gone(const AppError& e) { return e.kind() == AppError::Kind::NoProjectOpen; }

}  // namespace

// The original is judged first and the cut-out is decoded only when it passes, so a busy border
// wins over a bad mask.
uint8_t recheck_decision(std::span<const uint8_t> original, std::span<const uint8_t> cutout) {
  std::vector<uint8_t> rgb;
  uint32_t w, h;
  try {
    images::Image img = images::decode(original);
    w = img.width, h = img.height;
    rgb = img.to_rgb();
  } catch (const images::ImageError&) {
    return kNoObjection;
  }
  if (!decide::plain_border(decide::border_stats(rgb.data(), rgb.size(), w, h)))
    return uint8_t(CutoutSkipReason::BusyBorder);
  if (decide::line_drawing_verdict(rgb.data(), rgb.size(), w, h) == uint8_t(CutoutSkipReason::LineDrawing))
    return uint8_t(CutoutSkipReason::LineDrawing);
  rgb = {};
  images::Image cut;
  try {
    cut = images::decode(cutout);
  } catch (const images::ImageError&) {
    return kNoObjection;
  }
  std::vector<uint8_t> alpha(cut.pixel_count());
  // Alpha is the last of four bytes a pixel: for pixel 2 it is byte 4 * 2 + 3 = 11.
  for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = cut.rgba[4 * i + 3];
  return decide::mask_verdict(alpha.data(), alpha.size(), cut.width, cut.height);
}

void run(const job::JobContext& ctx) {
  auto on_file = [&](auto&& work) { return with_project_at(ctx.states.app, ctx.project_path, work); };
  std::vector<std::string> hashes;
  try {
    auto listed = on_file([](db::Connection& c) { return candidates(c); });
    if (!listed) return;
    hashes = std::move(*listed);
  } catch (const std::exception&) {
    return;
  }
  size_t switched = 0;
  for (const std::string& hash : hashes) {
    try {
      std::optional<Pair> pair = on_file([&](db::Connection& c) { return load_pair(c, hash); });
      if (!pair) continue;
      uint8_t reason = recheck_decision(pair->original, pair->cutout);
      if (reason == kNoObjection) continue;
      std::string text(skip_reason_text(reason).value_or(""));
      if (on_file([&](db::Connection& c) { return store_reason(c, hash, text); })) {
        ++switched;
        ctx.shell.emit("image:render-preference-changed", Json{{"hash", hash}, {"preference", "auto"}});
      }
    } catch (const AppError& e) {
      // This return also skips the mark below, so the file does not count as done. Any other
      // AppError only ends the work on this picture.
      if (project_gone(e)) return;  // closed or switched: the next open starts again
    } catch (const std::exception&) {
      // This picture is left as it is; the others go on.
    }
  }
  try {
    // Written even when the list was empty or some pictures were passed over, so those are not
    // measured again at a later open.
    on_file([&](db::Connection& c) { db::meta_set(c, kMetaKey, format_rfc3339(ctx.clock())); });
  } catch (const std::exception&) {
    // Not marked: the next open goes through the list again.
  }
  log_line("cutout", "re-check: " + std::to_string(hashes.size()) + " cleaned photos measured, " +
                         std::to_string(switched) + " switched back to the original");
}

}  // namespace mosk::cutout::recheck
