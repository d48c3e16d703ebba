// The gallery of an alternative (add, attach, detach, main picture) and its
// clip metadata and technical data text.
#include <gtest/gtest.h>

#include "alternatives/alternatives_fixture.h"

namespace mosk::testing {
namespace {

// Checks the pictures linked to one alternative, its clip metadata and its technical data text, by
// sending commands and reading the result back through other commands or plain SQL. SetUp makes a
// fresh alternative for each test, and gallery() reduces the picture list to hashes and positions.
// Positions are signed and may repeat: adding goes one past the highest, and making a picture the
// main one goes one below the lowest. Several expectations depend on the steps before them, so the
// order of calls within a test matters.
class Gallery : public AlternativesTest {
 protected:
  void SetUp() override {
    AlternativesTest::SetUp();
    alt = build().alternative(build().product("Tap", std::nullopt, scheme), "Chrome");
  }
  // (hash, position) in list order.
  std::vector<std::pair<std::string, int>> gallery() {
    std::vector<std::pair<std::string, int>> out;
    for (const Json& r : ok("alt_images_list", {{"altId", alt}})) out.emplace_back(r["hash"], r["position"]);
    return out;
  }
  std::string alt;
};

TEST_F(Gallery, AddAttachSetMainAndDetach) {
  auto b = build();
  const std::string a = b.image("a"), c = b.image("c"), d = b.image("d");
  // Set before the first add, because downloaded_at is taken from this clock.
  clock().set("2025-01-02T03:04:05Z");
  EXPECT_EQ(ok("alt_image_add", {{"altId", alt}, {"hash", a}, {"sourceUrl", "https://x/a.png"}}), nullptr);
  ok("alt_image_add", {{"altId", alt}, {"hash", c}});
  EXPECT_EQ(gallery(), (std::vector<std::pair<std::string, int>>{{a, 0}, {c, 1}}));
  const Json first = ok("alt_images_list", {{"altId", alt}})[0];
  EXPECT_EQ(first, (Json{{"alt_id", alt}, {"hash", a}, {"position", 0}, {"source_url", "https://x/a.png"},
                         {"downloaded_at", "2025-01-02T03:04:05+00:00"}, {"retry_count", 0}}));

  // Already there: nothing changes, not even the place.
  ok("alt_image_attach", {{"altId", alt}, {"hash", c}, {"position", 9}});
  // A null position is stored as 0 and not as the next free place, so this picture shares 0 with
  // the first one.
  ok("alt_image_attach", {{"altId", alt}, {"hash", d}, {"position", nullptr}});
  EXPECT_EQ(gallery().size(), 3u);
  EXPECT_EQ(b.select("SELECT position FROM alternative_images WHERE hash = '" + d + "'")[0][0], "0");

  // The lowest position is 0, so the new main picture gets -1.
  ok("alt_image_set_main", {{"altId", alt}, {"hash", c}});
  EXPECT_EQ(gallery().front(), std::make_pair(c, -1));
  // The picture is already first, yet it moves again: the lowest position is now its own -1, which
  // gives -2.
  ok("alt_image_set_main", {{"altId", alt}, {"hash", c}});
  EXPECT_EQ(gallery().front(), std::make_pair(c, -2));
  // The picture that held 1 has moved to -2, so the highest position left is 0 and the new one
  // gets 1.
  ok("alt_image_add", {{"altId", alt}, {"hash", b.image("e")}});
  EXPECT_EQ(gallery().back().second, 1);
  // A hash that is not in the gallery is accepted without effect.
  ok("alt_image_set_main", {{"altId", alt}, {"hash", "not-there"}});

  ok("alt_image_detach", {{"altId", alt}, {"hash", c}});
  // Detaching a second time succeeds too. Only the link goes; the image row is still there below.
  ok("alt_image_detach", {{"altId", alt}, {"hash", c}});
  EXPECT_EQ(gallery().front().second, 0);
  EXPECT_EQ(b.select("SELECT COUNT(*) FROM images WHERE hash = '" + c + "'")[0][0], "1");
  EXPECT_TRUE(log_rows().empty());
  EXPECT_EQ(ok("alt_images_list", {{"altId", "none"}}), Json::array());
}

TEST_F(Gallery, RefusalsAndPositionLimits) {
  // A hash without a stored image and an unknown alternative are both refused by the database, as
  // the tag shows, and leave no link behind.
  EXPECT_EQ(err("alt_image_add", {{"altId", alt}, {"hash", "not-stored"}})["tag"], "Sqlite");
  EXPECT_EQ(err("alt_image_attach", {{"altId", "no-alt"}, {"hash", build().image("a")}})["tag"], "Sqlite");
  EXPECT_EQ(gallery().size(), 0u);
  // 3000000000 is above 2147483647, the largest 32-bit position.
  EXPECT_EQ(call("alt_image_attach", {{"altId", alt}, {"hash", "h"}, {"position", 3000000000LL}}).ok, false);

  // Positions stay within 32 bits: refused at the ends rather than wrapped.
  const std::string top = build().image("top"), low = build().image("low");
  ok("alt_image_attach", {{"altId", alt}, {"hash", top}, {"position", 2147483647}});
  ok("alt_image_attach", {{"altId", alt}, {"hash", low}, {"position", -2147483648LL}});
  // One past the highest would be 2147483647 + 1.
  EXPECT_EQ(err("alt_image_add", {{"altId", alt}, {"hash", build().image("x")}}),
            invalid_input("gallery position out of range: 2147483648"));
  // One below the lowest would be -2147483648 - 1. Both messages carry the value that did not fit,
  // so the sum is made in a wider type.
  EXPECT_EQ(err("alt_image_set_main", {{"altId", alt}, {"hash", top}}),
            invalid_input("gallery position out of range: -2147483649"));
}

TEST_F(Gallery, ClipMetadataReplacesTheWholeGroup) {
  const Json fresh = ok("alt_clip_metadata_get", {{"altId", alt}});
  ASSERT_EQ(fresh.size(), 30u);
  EXPECT_EQ(fresh["certifications_json"], "[]");
  EXPECT_EQ(fresh["ai_tags_json"], "{}");
  EXPECT_EQ(fresh["ai_filled_fields"], "[]");
  EXPECT_EQ(fresh["sku"], nullptr);

  clock().set("2025-07-01T00:00:00Z");
  Json full = fresh;
  full["sku"] = "SKU-1";
  // Neither the form of the address nor the sign of the width is checked; both come back as given.
  // The notes key is not part of the group, and the column stays NULL.
  full["source_url"] = "no scheme here";
  full["width_mm"] = -5;
  full["notes"] = "ignored";
  EXPECT_EQ(ok("alt_clip_metadata_set", {{"altId", alt}, {"metadata", full}}), nullptr);
  const Json stored = ok("alt_clip_metadata_get", {{"altId", alt}});
  EXPECT_EQ(stored["sku"], "SKU-1");
  EXPECT_EQ(stored["source_url"], "no scheme here");
  EXPECT_EQ(stored["width_mm"], -5.0);
  EXPECT_EQ(build().select("SELECT notes, updated_at FROM alternatives WHERE id = '" + alt + "'")[0],
            (std::vector<std::string>{"NULL", "2025-07-01T00:00:00+00:00"}));

  // The smallest accepted metadata: these three keys must be present. Every other field left out
  // is cleared, which is why the SKU is null again afterwards.
  const Json required = {{"certifications_json", "[\"A\"]"}, {"ai_tags_json", "{}"}, {"ai_filled_fields", "[]"}};
  ok("alt_clip_metadata_set", {{"altId", alt}, {"metadata", required}});
  EXPECT_EQ(ok("alt_clip_metadata_get", {{"altId", alt}})["sku"], nullptr);
  Json missing = required;
  // Without one of the three the call is refused as a whole, and the values stored before remain.
  missing.erase("ai_filled_fields");
  EXPECT_FALSE(call("alt_clip_metadata_set", {{"altId", alt}, {"metadata", missing}}).ok);
  EXPECT_EQ(ok("alt_clip_metadata_get", {{"altId", alt}})["certifications_json"], "[\"A\"]");

  // For a deleted alternative reading answers null and writing reports success but changes
  // nothing. The SKU was cleared above, so a write that went through would show as SKU-1.
  build().sql("UPDATE alternatives SET deleted_at = 't' WHERE id = ?1", alt);
  EXPECT_EQ(ok("alt_clip_metadata_get", {{"altId", alt}}), nullptr);
  EXPECT_EQ(ok("alt_clip_metadata_set", {{"altId", alt}, {"metadata", full}}), nullptr);
  EXPECT_EQ(build().select("SELECT sku FROM alternatives WHERE id = '" + alt + "'")[0][0], "NULL");
  EXPECT_EQ(ok("alt_clip_metadata_get", {{"altId", "none"}}), nullptr);
}

// The bridges parse a call whole, which keeps the last value of a repeated
// key: inside the metadata as for the arguments themselves.
TEST_F(Gallery, ClipMetadataGivenAKeyTwiceKeepsItsLastValue) {
  const std::string required = R"("certifications_json":"[]","ai_tags_json":"{}","ai_filled_fields":"[]")";
  // Built as text because a Json object cannot hold the same key twice.
  auto line = [&](int id, const std::string& alt_id, const std::string& metadata) {
    return R"({"id":)" + std::to_string(id) + R"(,"cmd":"alt_clip_metadata_set","args":{"altId":")" + alt_id +
           R"(","metadata":{)" + metadata + "}}}";
  };
  // Anything but exactly one reply becomes a null value, which then fails the comparison.
  auto answer = [&](const std::string& text) {
    const auto out = bridge({text});
    return out.size() == 1 ? json::parse(out[0]) : Json();
  };
  EXPECT_EQ(answer(line(1, alt, R"("sku":"A",)" + required + R"(,"sku":"B")")), (Json{{"id", 1}, {"ok", nullptr}}));
  EXPECT_EQ(ok("alt_clip_metadata_get", {{"altId", alt}})["sku"], "B");
  // A repeated key the metadata does not know is tolerated as well.
  EXPECT_EQ(answer(line(2, alt, R"("zz":1,)" + required + R"(,"zz":2,"sku":"C")")), (Json{{"id", 2}, {"ok", nullptr}}));
  EXPECT_EQ(ok("alt_clip_metadata_get", {{"altId", alt}})["sku"], "C");
  // Here altId itself is repeated, on either side of the metadata; the write must reach the last
  // one, not "none".
  EXPECT_EQ(answer(R"({"id":3,"cmd":"alt_clip_metadata_set","args":{"altId":"none","metadata":{)" + required +
                   R"(,"sku":"D"},"altId":")" + alt + R"("}})"),
            (Json{{"id", 3}, {"ok", nullptr}}));
  EXPECT_EQ(ok("alt_clip_metadata_get", {{"altId", alt}})["sku"], "D");
}

TEST_F(Gallery, SpecJsonIsCheckedAndStoredAsSent) {
  // Any JSON value is accepted, not only objects, and the text is kept byte for byte, including
  // the spaces around 42. JSON null is stored as the text null, not as an SQL NULL.
  for (const char* text : {" 42 ", "\"text\"", "null", "{\"a\": [1, 2]}"}) {
    EXPECT_EQ(ok("alt_spec_json_set", {{"altId", alt}, {"json", text}}), nullptr);
    EXPECT_EQ(build().select("SELECT spec_json FROM alternatives WHERE id = '" + alt + "'")[0][0], text);
  }
  // A number beyond double range answered `Json` instead; a leading
  // byte-order mark was taken.
  for (const char* bad : {"{} {}", "{", "", "nul", "1e400", "{\"a\": -1e400}", "\xEF\xBB\xBF{}"}) {
    const Json e = err("alt_spec_json_set", {{"altId", alt}, {"json", bad}});
    EXPECT_EQ(e["tag"], "Invalid") << bad;
    EXPECT_TRUE(e["message"].get<std::string>().starts_with("invalid input: spec_json is not valid JSON: ")) << bad;
  }
  ok("file_close");
  // With no project open, malformed text still answers Invalid, so the text is checked before the
  // project is looked up. Only valid text gets as far as NoProjectOpen.
  EXPECT_EQ(err("alt_spec_json_set", {{"altId", alt}, {"json", "{"}})["tag"], "Invalid");
  EXPECT_EQ(err("alt_spec_json_set", {{"altId", alt}, {"json", "{}"}})["tag"], "NoProjectOpen");
}

}  // namespace
}  // namespace mosk::testing
