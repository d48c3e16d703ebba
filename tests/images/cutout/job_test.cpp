// The cut-out worker in a temporary project, with a tiny model that takes
// dark pixels for the foreground (the negated channel mean).
#include "images/cutout/job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dispatch/background.h"
#include "images/codec.h"
#include "images/image_fixtures.h"
#include "images/resample.h"
#include "support/harness.h"
#include "support/onnx_writer.h"
#include "util/base64.h"
#include "util/ids.h"

namespace mosk::cutout {
namespace {

namespace fx = images::testing;

// Tests run against an open temporary project and go mainly through the same commands as the
// interface. Commands queue jobs on the background dispatcher, so the helpers wait for it before a
// test reads rows or events.
class CutoutJob : public mosk::testing::HarnessTest {
 protected:
  void SetUp() override {
    setenv("MOSK_CUTOUT_EP", "cpu", 1);
    // Kept because a job carries the path of the project it was made for and must find that one
    // still open.
    path_ = open_seeded();
    install_model();
  }
  void TearDown() override { unsetenv("MOSK_CUTOUT_EP"); }

  void install_model() {
    std::filesystem::create_directories(resource_dir() / "models");
    mosk::testing::write_bytes((resource_dir() / "models" / "u2net.onnx").string(),
                               testing::reduce_mean_model(/*negate=*/true));
  }
  void remove_model() { std::filesystem::remove(resource_dir() / "models" / "u2net.onnx"); }
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next command runs. The whole file is replaced, including keys not named.
  void settings(const std::string& json) { std::ofstream(config_dir() / "settings.json") << json; }
  void settle() { dispatcher().background().wait_idle(); }

  // Imports the bytes as the interface would and waits for the job.
  std::string import(const std::string& bytes) {
    // The URL says PNG whatever the bytes are; a JPEG goes through here too in a test below. The
    // returned hash is the key of the original, not of a cut-out.
    Json r = ok("image_import_from_data_url", {{"dataUrl", "data:image/png;base64," + base64_encode(bytes)}});
    settle();
    return r["hash"];
  }
  std::string force(const std::string& hash) {
    // Setting the preference starts a job by itself, so no separate request follows.
    ok("image_set_render_preference", {{"hash", hash}, {"preference", "cutout"}});
    settle();
    return hash;
  }
  std::vector<std::vector<std::string>> cutouts_of(const std::string& hash) {
    // Callers pick columns by position: 0 hash, 1 mime, 2 method, 3 width, 4 height, 5 creation
    // time. Numbers are compared as text.
    return state::with_conn(states().app, [&](db::Connection& c) {
      return mosk::testing::rows(c, "SELECT hash, mime, cutout_method, width, height, created_at FROM images "
                                    "WHERE kind = 'cutout' AND parent_hash = '" + hash + "' ORDER BY created_at");
    });
  }
  std::optional<std::string> skip_reason(const std::string& hash) {
    // An empty optional means that no reason is stored, which is also the state after a successful
    // cut-out.
    return state::with_conn(states().app, [&](db::Connection& c) {
      return c.query_opt_text("SELECT cutout_skip_reason FROM images WHERE hash = ?1", hash);
    });
  }
  std::vector<std::string> breadcrumbs() {
    std::vector<std::string> out;
    for (auto& e : events())
      if (e.event == "cutout:breadcrumb") out.push_back(e.payload["level"].get<std::string>() + " " +
                                                         e.payload["message"].get<std::string>());
    return out;
  }
  std::vector<mosk::testing::Emitted> events_named(const std::string& name) {
    std::vector<mosk::testing::Emitted> out;
    for (auto& e : events())
      if (e.event == name) out.push_back(e);
    return out;
  }
  static std::string png(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h) { return fx::png_of_rgb(rgb, w, h); }

  std::string path_;
};

TEST_F(CutoutJob, DarkObjectOnWhiteIsCutOutAndStoredUnderItsOriginal) {
  // The quarter second shows that the stored time is padded to three decimals and written with
  // +00:00 in place of Z.
  clock().set("2025-06-07T08:09:10.25Z");
  std::string h = import(png(fx::object_on_white(200, 150), 200, 150));
  auto rows = cutouts_of(h);
  ASSERT_EQ(rows.size(), 1u);
  const std::string cut = rows[0][0];
  EXPECT_EQ(rows[0], (std::vector<std::string>{cut, "image/png", "u2net-v1", "200", "150", "2025-06-07T08:09:10.250+00:00"}));
  EXPECT_EQ(events_named("image:cutout-ready"),
            (std::vector<mosk::testing::Emitted>{{"image:cutout-ready", {{"originalHash", h}, {"cutoutHash", cut}}}}));

  // The key is the PNG's own hash; the object is opaque, the background clear.
  Json got = ok("image_get", {{"hash", cut}});
  std::string data_url = got["data_url"];
  std::string bytes = *base64_decode(data_url.substr(std::string("data:image/png;base64,").size()));
  EXPECT_EQ(sha256_hex(bytes), cut);
  images::Image img = images::decode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  // (100, 75) is the centre, inside the dark object; (5, 5) lies in the white margin. The limits
  // leave some slack because the mask is resampled from 320×320 to 200×150.
  EXPECT_GT(img.rgba[(75 * 200 + 100) * 4 + 3], 200);
  EXPECT_LT(img.rgba[(5 * 200 + 5) * 4 + 3], 10);
  EXPECT_EQ(img.rgba[(5 * 200 + 5) * 4], 250);  // colour kept under transparency
  // Written with the codec's default compression and filters: the same
  // pixels encoded that way give the stored bytes exactly.
  std::vector<uint8_t> again = images::encode_png_rgba(img.rgba.data(), img.width, img.height);
  EXPECT_EQ(std::string(again.begin(), again.end()), bytes);

  auto crumbs = breadcrumbs();
  ASSERT_EQ(crumbs.size(), 2u);
  // rfind(prefix, 0) == 0 is a starts-with test; what follows is a duration that differs from run
  // to run.
  EXPECT_EQ(crumbs[0].rfind("info inference " + h.substr(0, 8) + " (200×150) via CPU in ", 0), 0u) << crumbs[0];
  EXPECT_EQ(crumbs[1], "info done: original=" + h.substr(0, 8) + " cutout=" + cut.substr(0, 8));
  EXPECT_EQ(ok("image_cutout_for", {{"hash", h}}), Json({{"hash", cut}, {"method", "u2net-v1"}}));

  // A second request finds the cut-out and leaves it; so does a second job.
  EXPECT_EQ(ok("image_request_cutout", {{"hash", h}}), false);
  // The same bytes lead to the same original. With the earlier events cleared, silence shows that
  // the second job ended before inference, which would leave a breadcrumb.
  take_events();
  import(png(fx::object_on_white(200, 150), 200, 150));
  EXPECT_EQ(cutouts_of(h).size(), 1u);
  EXPECT_TRUE(events().empty());
}

TEST_F(CutoutJob, SkipsStoreTheirReasonAndTellTheInterface) {
  // A dark block over 85 % of a white frame; a frame with a transparent corner.
  std::vector<uint8_t> big = fx::plain_rgb(100, 100, 250, 250, 250);
  // Rows and columns 6 to 93 are dark: 88 × 88 = 7744 of 10000 pixels, the 77% in the expected
  // detail. The light margin keeps the border plain, so the job gets as far as judging the mask.
  for (uint32_t y = 6; y < 94; ++y)
    for (uint32_t x = 6; x < 94; ++x) std::memset(&big[(y * 100 + x) * 3], 20, 3);
  std::vector<uint8_t> clear = fx::pattern_rgba(64, 64, false);
  // One clear pixel is enough for the picture to count as already transparent.
  clear[3] = 0;
  auto clear_png = images::encode_png_rgba(clear.data(), 64, 64);
  // The first three are stopped on import. The forced ones show which reasons hold even against
  // the user's wish: an empty mask, existing transparency and a side that is too short.
  struct Case {
    const char* name;
    std::string bytes;
    bool forced;
    std::string reason, detail;
  } cases[] = {
      {"busy border", png(fx::object_on_busy(120, 90), 120, 90), false, "busy-border", "plain border "},
      {"line drawing", png(fx::line_drawing(120, 90), 120, 90), false, "line-drawing", "ink 19% of frame, 100% grey, 0% solid"},
      {"object too big", png(big, 100, 100), false, "mask-too-big", "product 77% of frame, 1 pieces, 0 edges"},
      {"nothing found, forced", png(fx::plain_rgb(80, 60, 240, 240, 240), 80, 60), true, "mask-too-small",
       "product 0% of frame, 0 pieces, 0 edges"},
      {"already transparent, forced", std::string(clear_png.begin(), clear_png.end()), true, "already-transparent",
       "alpha < 250 found"},
      {"too small, forced", png(fx::object_on_white(31, 500), 31, 500), true, "too-small", "31×500"},
  };
  settings(R"({"auto_cutout": false})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With the automatic setting off, importing a forced case cuts nothing out, so the events
    // checked below come from the forced job.
    settings(c.forced ? R"({"auto_cutout": false})" : R"({"auto_cutout": true})");
    take_events();
    std::string h = import(c.bytes);
    if (c.forced) force(h);
    EXPECT_EQ(skip_reason(h), c.reason);
    EXPECT_TRUE(cutouts_of(h).empty());
    auto all = events();
    // Both start one past the end, meaning "not found". The two comparisons after the loop then
    // hold only if both events were seen, the breadcrumb first.
    size_t crumb = all.size(), skipped = all.size();
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i].event == "cutout:breadcrumb" &&
          all[i].payload["message"].get<std::string>().starts_with("not cleaning " + h.substr(0, 8))) {
        crumb = i;
        EXPECT_EQ(all[i].payload["level"], "info");
        // No closing bracket, since `detail` may be just the start of the text, as with the
        // measured border figure.
        std::string expected = "not cleaning " + h.substr(0, 8) + ": " + c.reason + " (" + c.detail;
        EXPECT_EQ(all[i].payload["message"].get<std::string>().rfind(expected, 0), 0u) << all[i].payload.dump();
      }
      if (all[i].event == "image:cutout-skipped") {
        skipped = i;
        EXPECT_EQ(all[i].payload, Json({{"originalHash", h}, {"reason", c.reason}}));
      }
    }
    EXPECT_LT(crumb, skipped);
    EXPECT_LT(skipped, all.size());
    // The reason stops later jobs until the user forces a cut-out.
    take_events();
    EXPECT_EQ(ok("image_request_cutout", {{"hash", h}}), false);
  }
}

TEST_F(CutoutJob, ForcingOverridesTheDecisionButNotTheModel) {
  settings(R"({"auto_cutout": true})");
  std::string h = import(png(fx::object_on_busy(120, 90), 120, 90));
  EXPECT_EQ(skip_reason(h), "busy-border");
  // Forcing takes the job past the border check and clears the stored reason.
  force(h);
  EXPECT_EQ(skip_reason(h), std::nullopt);
  ASSERT_EQ(cutouts_of(h).size(), 1u);
  EXPECT_EQ(ok("image_render_info", {{"hash", h}})["shows_cutout"], true);

  // With the setting off nothing happens on import; forcing still cuts out.
  settings(R"({"auto_cutout": false})");
  take_events();
  // Another size gives other bytes and so a fresh original, with neither a reason nor a cut-out
  // from before.
  std::string g = import(png(fx::object_on_white(90, 90), 90, 90));
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(cutouts_of(g).empty());
  force(g);
  EXPECT_EQ(cutouts_of(g).size(), 1u);
}

TEST_F(CutoutJob, WithoutAModelCutoutsAreUnavailable) {
  remove_model();
  std::string h = import(png(fx::object_on_white(100, 80), 100, 80));
  EXPECT_EQ(events_named("cutout:unavailable"),
            (std::vector<mosk::testing::Emitted>{{"cutout:unavailable", {{"reason", "model_not_found"}}}}));
  EXPECT_EQ(breadcrumbs(), (std::vector<std::string>{"error model not found — skipping " + h.substr(0, 8)}));
  EXPECT_TRUE(cutouts_of(h).empty());
  // A missing model says nothing about the picture. A stored reason would make the requests below
  // return false.
  EXPECT_EQ(skip_reason(h), std::nullopt);

  // A broken model file: no session, nothing stored, the next job tries again.
  mosk::testing::write_bytes((resource_dir() / "models" / "u2net.onnx").string(), "not a model");
  take_events();
  ::testing::internal::CaptureStderr();
  // true says that a job was queued, not that it succeeded; the failure arrives afterwards as an
  // event.
  EXPECT_EQ(ok("image_request_cutout", {{"hash", h}}), true);
  settle();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(events_named("cutout:unavailable"),
            (std::vector<mosk::testing::Emitted>{{"cutout:unavailable", {{"reason", "engine_init_failed"}}}}));
  install_model();
  ::testing::internal::CaptureStderr();
  // The failed start is not remembered: the restored file is loaded by the next job without a
  // restart.
  EXPECT_EQ(ok("image_request_cutout", {{"hash", h}}), true);
  settle();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(cutouts_of(h).size(), 1u);
}

TEST_F(CutoutJob, LargePhotographsAreReducedToTenMegapixels) {
  // 12 million pixels scale by sqrt(10 / 12) = 0.91287: 4000 -> 3651.48 -> 3651 and 3000 ->
  // 2738.61 -> 2739. The cut-out is stored at this reduced size, not stretched back to the
  // original's.
  auto jpeg = images::encode_jpeg_rgb(fx::object_on_white(4000, 3000).data(), 4000, 3000, 85);
  std::string h = import(std::string(jpeg.begin(), jpeg.end()));
  auto rows = cutouts_of(h);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][3], "3651");
  EXPECT_EQ(rows[0][4], "2739");
  auto crumbs = breadcrumbs();
  ASSERT_FALSE(crumbs.empty());
  EXPECT_EQ(crumbs[0], "warning oversized image 4000×3000 (12.0 MP) — downsampled to 3651×2739 for inference");
}

TEST_F(CutoutJob, PixelsDecideTheSizeAndStandUpright) {
  // A portrait photograph stored as a landscape frame with EXIF orientation
  // 6, in a row whose caller wrote a size of its own.
  auto jpeg = fx::jpeg_with_exif(fx::object_on_white(160, 120), 160, 120, 6);
  // The row claims 10×10, which would be refused as too small, so a cut-out proves that the
  // decoded pixels count. Building the row directly starts no job, hence the request.
  std::string h = build().image(std::string(jpeg.begin(), jpeg.end()), "image/jpeg", 10, 10);
  EXPECT_EQ(ok("image_request_cutout", {{"hash", h}}), true);
  settle();
  auto rows = cutouts_of(h);
  ASSERT_EQ(rows.size(), 1u);
  // Orientation 6 turns the stored 160×120 upright to 120×160.
  EXPECT_EQ(rows[0][3], "120");
  EXPECT_EQ(rows[0][4], "160");
}

TEST_F(CutoutJob, ExistingCutoutsDecideWhetherToRun) {
  settings(R"({"auto_cutout": true})");
  std::string bytes = png(fx::object_on_white(100, 80), 100, 80);
  std::string local = build().image(bytes);
  build().cutout(local, "an earlier local cut-out");
  std::string cloud = build().image(png(fx::object_on_white(101, 80), 101, 80));
  build().cutout(cloud, "a cloud cut-out", "cloud-photoroom");
  job::JobContext ctx{states(), shell(), clock().as_clock(), path_};
  // Called directly, the job runs on the test's own thread, so its results can be read without
  // settle().
  job::process_image(ctx, local);
  job::process_image(ctx, cloud);
  EXPECT_EQ(cutouts_of(local).size(), 1u);
  // A cut-out from the cloud does not stand in for a local one: the job adds its own beside it and
  // leaves the first in place.
  EXPECT_EQ(cutouts_of(cloud).size(), 2u);
}

TEST_F(CutoutJob, NeverWritesIntoAnotherProject) {
  settings(R"({"auto_cutout": true})");
  // One picture takes the path that stores a reason, the other the path that stores a cut-out, so
  // both kinds of write are covered.
  std::string busy = build().image(png(fx::object_on_busy(100, 80), 100, 80));
  std::string fine = build().image(png(fx::object_on_white(100, 80), 100, 80));
  // Jobs of a file that is no longer the open one.
  job::JobContext stale{states(), shell(), clock().as_clock(), file("closed-meanwhile.mosk")};
  job::process_image(stale, busy);
  job::process_image(stale, fine);
  EXPECT_EQ(skip_reason(busy), std::nullopt);
  EXPECT_TRUE(cutouts_of(fine).empty());
  // An event would tell the interface about a picture of a project that is not open.
  EXPECT_TRUE(events().empty());
}

TEST(CutoutJobRules, InferenceSizeAndDurations) {
  // Exactly 10 million pixels stay as they are. Beyond that each side is rounded to nearest by
  // itself: 100000×101 scales to 99503.7 × 100.4987 -> 99504×100. The product may thus end
  // slightly over the limit, as with 3651 × 2739 = 10000089.
  struct Size {
    uint32_t w, h, rw, rh;
  } sizes[] = {{4000, 3000, 3651, 2739}, {3000, 4000, 2739, 3651}, {10000, 1000, 10000, 1000},
               {10001, 1000, 10000, 1000}, {100000, 101, 99504, 100}};
  for (auto s : sizes) {
    job::Size r = job::inference_size(s.w, s.h);
    EXPECT_EQ(r.width, s.rw) << s.w << "x" << s.h;
    EXPECT_EQ(r.height, s.rh) << s.w << "x" << s.h;
  }
  // Input is in nanoseconds. The unit is the largest that leaves at least 1, and trailing zeros of
  // the fraction are dropped.
  EXPECT_EQ(job::duration_text(842'193'000), "842.193ms");
  EXPECT_EQ(job::duration_text(1'204'563'000), "1.204563s");
  EXPECT_EQ(job::duration_text(2'000'000'000), "2s");
  EXPECT_EQ(job::duration_text(35'000), "35µs");
  EXPECT_EQ(job::duration_text(900), "900ns");
}

// The working pixels are the picture's RGB, resampled when asked, with
// room for the alpha; the decoded picture is used up.
TEST(CutoutJobRules, WorkingPixelsHaveRoomForTheAlpha) {
  const uint32_t w = 90, h = 70;
  images::Image img;
  img.width = w, img.height = h;
  img.rgba = fx::pattern_rgba(w, h, true);
  const std::vector<uint8_t> rgb = img.to_rgb();
  struct Case { job::Size target; std::vector<uint8_t> expected; } cases[] = {
      {{w, h}, rgb},
      {{61, 47}, images::resize_lanczos3(rgb.data(), w, h, 3, 61, 47)},
  };
  for (auto& c : cases) {
    // A fresh copy per case, since the call empties the picture it is given.
    images::Image copy = img;
    std::vector<uint8_t> got = job::working_rgb(std::move(copy), c.target);
    EXPECT_EQ(got, c.expected);
    // At 90×70 the colours take 18900 bytes and the room asked for is 25200, so the alpha can be
    // added later without a new allocation.
    EXPECT_GE(got.capacity(), size_t{c.target.width} * c.target.height * 4);
    EXPECT_TRUE(copy.rgba.empty());
  }
}

}  // namespace
}  // namespace mosk::cutout
