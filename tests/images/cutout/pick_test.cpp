// Photo suggestions: the lone-product test and the dismissed suggestions.
#include "images/cutout/pick.h"

#include <gtest/gtest.h>

#include "images/codec.h"
#include "images/image_fixtures.h"
#include "support/harness.h"

namespace mosk::cutout {
namespace {

namespace fx = images::testing;

std::string as_text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

class PhotoSuggest : public mosk::testing::HarnessTest {
 protected:
  void SetUp() override { open_seeded(); }
};

TEST_F(PhotoSuggest, LoneProductAnswersPerHashInOrder) {
  // Transparent background: true whatever the content.
  std::vector<uint8_t> clear = fx::pattern_rgba(64, 64, false);
  // Alpha is every fourth byte from index 3, i / 4 is the pixel number and its remainder by 64 the
  // column, so columns 0 to 9 are fully transparent. Byte 259 belongs to pixel 64, column 0, and
  // becomes 0.
  for (size_t i = 3; i < clear.size(); i += 4) clear[i] = (i / 4) % 64 < 10 ? 0 : 255;
  // Grey with alpha is judged by its border: a dark, busy one here.
  std::vector<uint8_t> grey_alpha;
  // Two pixels in three get alpha 0, yet the expected answer is false: transparent pixels alone do
  // not decide for grey with alpha.
  for (int i = 0; i < 64 * 64; ++i) grey_alpha.insert(grey_alpha.end(), {uint8_t(i * 7), uint8_t(i % 3 ? 0 : 255)});
  std::vector<uint8_t> wide(size_t{5000} * 100 * 3, 250);
  struct Case {
    const char* name;
    std::string bytes;
    // The answer is true, false, or null where the image cannot be judged. The size cases pin the
    // limit: 31 pixels wide gives null, 32 × 32 is judged, and 5000 × 100 gives null because its
    // reduced height of 16 is below 32.
    Json answer;
  } cases[] = {
      {"transparent PNG", as_text(images::encode_png_rgba(clear.data(), 64, 64)), true},
      {"grey with alpha", as_text(fx::png_raw(64, 64, 8, 4, grey_alpha)), false},
      {"object on white", fx::png_of_rgb(fx::object_on_white(120, 90), 120, 90), true},
      {"object on a busy background", fx::png_of_rgb(fx::object_on_busy(120, 90), 120, 90), false},
      {"object on a dark background", fx::png_of_rgb(fx::plain_rgb(64, 64, 30, 30, 30), 64, 64), false},
      {"floor plan", fx::png_of_rgb(fx::line_drawing(200, 150), 200, 150), false},
      {"plain light picture", fx::png_of_rgb(fx::plain_rgb(40, 40, 245, 245, 240), 40, 40), true},
      {"31 pixels wide", fx::png_of_rgb(fx::object_on_white(31, 90), 31, 90), nullptr},
      {"32 × 32", fx::png_of_rgb(fx::object_on_white(32, 32), 32, 32), true},
      {"5000 × 100 reduced to 800 × 16", fx::png_of_rgb(wide, 5000, 100), nullptr},
      {"not a picture", "plain text", nullptr},
  };
  Json hashes = Json::array(), expected = Json::array();
  for (const Case& c : cases) {
    hashes.push_back(build().image(c.bytes));
    expected.push_back(c.answer);
  }
  std::string first = hashes[0];
  std::string cut = build().cutout(first, "cut-out bytes");
  hashes.push_back(cut), expected.push_back(nullptr);        // a cut-out row
  hashes.push_back("unknown"), expected.push_back(nullptr);  // no row
  hashes.push_back(first), expected.push_back(true);         // repeats keep their place
  Json got = ok("images_lone_product_check", {{"hashes", hashes}});
  // A length mismatch must stop the test, as the loop indexes both arrays by the size of got.
  // Indices 0 to 10 are the table's cases; 11 to 13 are the extra hashes and are labelled by the
  // hash itself.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(got[i], expected[i]) << (i < std::size(cases) ? cases[i].name : hashes[i].get<std::string>().c_str());

  ok("file_close");
  // An empty list is answered even without a project, while the same command with one hash fails.
  EXPECT_EQ(ok("images_lone_product_check", {{"hashes", Json::array()}}), Json::array());
  EXPECT_EQ(err("images_lone_product_check", {{"hashes", {first}}})["tag"], "NoProjectOpen");
}

TEST_F(PhotoSuggest, DismissedKeysAndTheNoteLiveInMeta) {
  // Kept to show at the end that dismissing suggestions does not count as an edit: updated_at
  // stays the same and no log row appears.
  const auto updated_at = meta("updated_at");
  EXPECT_EQ(ok("photo_suggest_state"), Json({{"skipped", Json::array()}, {"note_seen", false}}));
  ok("photo_suggest_skip", {{"keys", Json::array()}});
  EXPECT_EQ(meta(pick::kSkippedKey), "[]");
  ok("photo_suggest_skip", {{"keys", {"p1:aa", "p2:bb", "p1:aa"}}});
  ok("photo_suggest_skip", {{"keys", {"p2:bb", "p3:cc"}}});
  // p1:aa repeats within one call and p2:bb across two; both are kept once, at the place where
  // they first came.
  EXPECT_EQ(meta(pick::kSkippedKey), R"(["p1:aa","p2:bb","p3:cc"])");
  ok("photo_suggest_note_seen");
  ok("photo_suggest_note_seen");
  EXPECT_EQ(meta(pick::kNoteSeenKey), "1");
  // Comparing the dumped text also pins the order of the members, skipped before note_seen.
  EXPECT_EQ(ok("photo_suggest_state").dump(), R"({"skipped":["p1:aa","p2:bb","p3:cc"],"note_seen":true})");
  EXPECT_TRUE(log_rows().empty());
  EXPECT_EQ(meta("updated_at"), updated_at);

  // An unreadable list reads as empty and is replaced by the next skip.
  build().sql("UPDATE meta SET value = '{\"not\": \"a list\"}' WHERE key = ?1", pick::kSkippedKey);
  EXPECT_EQ(ok("photo_suggest_state")["skipped"], Json::array());
  ok("photo_suggest_skip", {{"keys", {"p9:zz"}}});
  EXPECT_EQ(meta(pick::kSkippedKey), R"(["p9:zz"])");

  ok("file_close");
  for (const char* name : {"photo_suggest_state", "photo_suggest_note_seen"})
    EXPECT_EQ(err(name)["tag"], "NoProjectOpen") << name;
  EXPECT_EQ(err("photo_suggest_skip", {{"keys", {"x"}}})["tag"], "NoProjectOpen");
}

}  // namespace
}  // namespace mosk::cutout
