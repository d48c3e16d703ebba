// The one-time recheck of automatically cleaned photographs, started by
// file_open.
#include "images/cutout/recheck.h"

#include <gtest/gtest.h>

#include "dispatch/background.h"
#include "images/codec.h"
#include "images/image_fixtures.h"
#include "support/harness.h"

namespace mosk::cutout {
namespace {

namespace fx = images::testing;

std::string png_rgb(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h) { return fx::png_of_rgb(rgb, w, h); }

// A cut-out whose alpha is `inside` within the ellipse of the object scenes
// and 0 elsewhere; `all` makes every pixel opaque.
std::string cutout_png(uint32_t w, uint32_t h, bool all = false) {
  std::vector<uint8_t> rgba(size_t{w} * h * 4, 200);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // The ellipse is centred, with half-axes of 33.6 and 27 for 120 × 90. On row 45, x = 93
      // gives (33 / 33.6)² ≈ 0.96 and is opaque, while x = 94 gives about 1.02 and is transparent.
      // Dividing by 2.0 makes the subtraction a double, so columns left of the centre go negative
      // instead of wrapping round as unsigned.
      double dx = (x - w / 2.0) / (w * 0.28), dy = (y - h / 2.0) / (h * 0.3);
      rgba[(size_t{y} * w + x) * 4 + 3] = (all || dx * dx + dy * dy < 1.0) ? 255 : 0;
    }
  auto png = images::encode_png_rgba(rgba.data(), w, h);
  return std::string(png.begin(), png.end());
}

// There is no SetUp, so a test creates its own file first. file_new does not run the recheck,
// which leaves time to add images before the file is opened again.
class CutoutRecheck : public mosk::testing::HarnessTest {
 protected:
  std::string new_file(const std::string& name) {
    std::string path = file(name);
    ok("file_new", {{"path", path}, {"name", "Recheck"}});
    return path;
  }
  // Opens the file as the interface does and returns the lines the recheck
  // printed.
  std::string reopen(const std::string& path) {
    ok("file_close");
    ::testing::internal::CaptureStderr();
    ok("file_open", {{"path", path}});
    // The recheck is a background job, so the capture must stay on until the queue is idle. Rows
    // and events read after this are final.
    dispatcher().background().wait_idle();
    std::string all = ::testing::internal::GetCapturedStderr(), ours;
    // Goes line by line and keeps those that begin with the 9 characters of the prefix; text after
    // the last newline is dropped.
    for (size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
      if (all.compare(at, 9, "[cutout] ") == 0) ours += all.substr(at, end + 1 - at);
    return ours;
  }
  // A NULL column comes out as nullopt, which the tests read as an image the recheck left alone.
  std::optional<std::string> skip_reason(const std::string& hash) {
    return state::with_conn(states().app, [&](db::Connection& c) {
      return c.query_opt_text("SELECT cutout_skip_reason FROM images WHERE hash = ?1", hash);
    });
  }
  std::vector<std::string> switched_events() {
    std::vector<std::string> out;
    for (auto& e : events())
      if (e.event == "image:render-preference-changed") {
        // The payload says auto even for an image switched back to its original, since what holds
        // the cut-out back is the skip reason.
        EXPECT_EQ(e.payload["preference"], "auto");
        out.push_back(e.payload["hash"]);
      }
    return out;
  }
};

TEST_F(CutoutRecheck, SwitchesBackOnlyWhatTheRulesRefuseOncePerFile) {
  std::string path = new_file("cleaned.mosk");
  const std::string good_cut = cutout_png(120, 90);
  auto original = [&](bool busy, int variant) {
    auto rgb = busy ? fx::object_on_busy(120, 90) : fx::object_on_white(120, 90);
    rgb[0] = uint8_t(variant);  // distinct bytes, same picture
    return build().image(png_rgb(rgb, 120, 90));
  };
  // The first four images are the candidates, one for each outcome: refused by the original, kept,
  // refused by the cut-out's alpha, and kept because the cut-out cannot be decoded. The last still
  // counts as measured, hence 4 measured and 2 switched.
  std::string busy = original(true, 1);
  build().cutout(busy, good_cut + "1");
  std::string clean = original(false, 2);
  build().cutout(clean, good_cut);
  std::string too_big = original(false, 3);
  build().cutout(too_big, cutout_png(120, 90, true));
  std::string broken_cut = original(false, 4);
  build().cutout(broken_cut, "not a picture");
  // Not candidates: forced, shown as original, cut out by the cloud too, only a cloud cut-out.
  std::string forced = original(true, 5);
  // This image and those after it have busy originals, so if the selection let one through, it
  // would be switched too and the printed counts would rise.
  build().cutout(forced, good_cut + "5");
  build().sql("UPDATE images SET cutout_forced = 1 WHERE hash = ?1", forced);
  std::string as_original = original(true, 6);
  build().cutout(as_original, good_cut + "6");
  build().sql("UPDATE images SET render_preference = 'original' WHERE hash = ?1", as_original);
  std::string with_cloud = original(true, 7);
  build().cutout(with_cloud, good_cut + "7");
  build().cutout(with_cloud, good_cut + "7c", "cloud-photoroom");
  // This one was refused before: it must keep mask-too-small, although its border would now give
  // busy-border.
  std::string already = original(true, 8);
  build().cutout(already, good_cut + "8");
  build().sql("UPDATE images SET cutout_skip_reason = 'mask-too-small' WHERE hash = ?1", already);

  clock().set("2025-09-01T10:00:00Z");
  // Clears the events of the set-up, so that switched_events sees just those of the reopening.
  take_events();
  std::string printed = reopen(path);
  EXPECT_EQ(printed, "[cutout] re-check: 4 cleaned photos measured, 2 switched back to the original\n");
  EXPECT_EQ(skip_reason(busy), "busy-border");
  EXPECT_EQ(skip_reason(too_big), "mask-too-big");
  for (const std::string& h : {clean, broken_cut, forced, as_original, with_cloud})
    EXPECT_EQ(skip_reason(h), std::nullopt);
  EXPECT_EQ(skip_reason(already), "mask-too-small");
  std::vector<std::string> sent = switched_events();
  std::sort(sent.begin(), sent.end());
  std::vector<std::string> expected = {busy, too_big};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(meta(recheck::kMetaKey), "2025-09-01T10:00:00+00:00");
  EXPECT_EQ(ok("image_render_info", {{"hash", busy}})["shows_cutout"], false);

  // Done once: the next open neither measures nor prints.
  build().sql("UPDATE images SET cutout_skip_reason = NULL WHERE hash = ?1", busy);
  take_events();
  // With its reason cleared, the busy image meets the selection again, so the stored marker alone
  // keeps this open silent.
  EXPECT_EQ(reopen(path), "");
  EXPECT_EQ(skip_reason(busy), std::nullopt);
  EXPECT_TRUE(switched_events().empty());
}

TEST_F(CutoutRecheck, AFileWithoutLocalCutoutsIsMarkedAtOnce) {
  std::string path = new_file("plain.mosk");
  build().image(png_rgb(fx::object_on_busy(60, 40), 60, 40));
  // The summary and the marker come even with nothing to measure; without the marker, the next
  // open would search again.
  EXPECT_EQ(reopen(path), "[cutout] re-check: 0 cleaned photos measured, 0 switched back to the original\n");
  EXPECT_TRUE(meta(recheck::kMetaKey).has_value());
}

TEST_F(CutoutRecheck, NeverWritesIntoAFileThatIsNoLongerOpen) {
  std::string path = new_file("mine.mosk");
  std::string busy = build().image(png_rgb(fx::object_on_busy(120, 90), 120, 90));
  build().cutout(busy, cutout_png(120, 90));
  // The job carries the path it was started for, here one that differs from the open file. The
  // check matters because a background job may run after the user has moved on to another project.
  job::JobContext other{states(), shell(), clock().as_clock(), file("another.mosk")};
  ::testing::internal::CaptureStderr();
  recheck::run(other);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(skip_reason(busy), std::nullopt);
  EXPECT_EQ(meta(recheck::kMetaKey), std::nullopt);
  EXPECT_TRUE(switched_events().empty());

  // With no project open at all, likewise.
  ok("file_close");
  job::JobContext mine{states(), shell(), clock().as_clock(), path};
  recheck::run(mine);
  ok("file_open", {{"path", path}});
  dispatcher().background().wait_idle();
  // The switch happens now, which shows that neither of the earlier runs left the marker behind.
  EXPECT_EQ(skip_reason(busy), "busy-border");
}

TEST_F(CutoutRecheck, ReadOnlyNewerFilesAreNotRechecked) {
  std::string path = new_file("future.mosk");
  ok("file_close");
  {
    auto c = db::Connection::open(path);
    c.exec("DELETE FROM meta WHERE key = 'next_product_seq'; PRAGMA user_version = 90");
  }
  ::testing::internal::CaptureStderr();
  Json reply = ok("file_open", {{"path", path}});
  dispatcher().background().wait_idle();
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("re-check"), std::string::npos);
  EXPECT_EQ(reply["readOnly"], true);
  EXPECT_EQ(meta(recheck::kMetaKey), std::nullopt);
}

TEST(CutoutRecheckDecision, RulesOnTheOriginalThenOnTheCutoutAlpha) {
  // The span borrows the string's memory. Temporaries passed below live until the end of the full
  // expression, so the call can read them, but a span kept longer would dangle.
  auto bytes = [](const std::string& s) { return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
  const std::string white = png_rgb(fx::object_on_white(120, 90), 120, 90);
  const std::string good = cutout_png(120, 90);
  // The result is a number: 0 and 7 are refusals from the original, 2 is one from the cut-out's
  // alpha, and 255 means keep the cut-out, so 0 is not success. Undecodable bytes on either side
  // also give 255, so a damaged picture is not switched.
  EXPECT_EQ(recheck::recheck_decision(bytes(png_rgb(fx::object_on_busy(120, 90), 120, 90)), bytes(good)), 0);
  EXPECT_EQ(recheck::recheck_decision(bytes(png_rgb(fx::line_drawing(120, 90), 120, 90)), bytes(good)), 7);
  EXPECT_EQ(recheck::recheck_decision(bytes(white), bytes(good)), 255);
  EXPECT_EQ(recheck::recheck_decision(bytes(white), bytes(cutout_png(120, 90, true))), 2);
  EXPECT_EQ(recheck::recheck_decision(bytes(white), bytes(std::string("garbage"))), 255);
  EXPECT_EQ(recheck::recheck_decision(bytes(std::string("garbage")), bytes(good)), 255);
}

}  // namespace
}  // namespace mosk::cutout
