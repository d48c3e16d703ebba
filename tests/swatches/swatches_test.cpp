// Colour swatches: one form per colour, optional names, user order.
#include <gtest/gtest.h>

#include "support/harness.h"
#include "util/debug_text.h"

namespace mosk::testing {
namespace swatches_swatches_test {

Json invalid(const std::string& text) { return app_error("Invalid", "invalid input: " + text); }

// Each test starts without a project; those that need one call open_seeded() first.
class Swatches : public HarnessTest {
 protected:
  Json add(const std::string& hex, const Json& name = nullptr) { return ok("color_swatch_add", {{"hex", hex}, {"name", name}}); }
  std::vector<std::string> hexes() {
    std::vector<std::string> out;
    for (const Json& s : ok("color_swatches_list")) out.push_back(s["hex"]);
    return out;
  }
};

// One set of arguments serves all five commands. The colour and the ids are bad on purpose: the
// answer is still NoProjectOpen, so the project is checked before the values.
TEST_F(Swatches, NoProjectComesFirst) {
  for (const char* cmd : {"color_swatches_list", "color_swatch_add", "color_swatch_rename", "color_swatch_delete",
                          "color_swatches_reorder"})
    EXPECT_EQ(err(cmd, {{"hex", "nope"}, {"id", "x"}, {"orderedIds", {"x"}}}),
              app_error("NoProjectOpen", "no project is currently open"))
        << cmd;
}

TEST_F(Swatches, ColoursAreStoredInOneForm) {
  open_seeded();
  clock().set("2025-01-02T03:04:05Z");
  // Three digits are doubled one by one and lowered, so #FFF is stored as #ffffff.
  Json white = add("#FFF");
  EXPECT_EQ(white, (Json{{"id", white["id"]}, {"hex", "#ffffff"}, {"name", nullptr}, {"position", 1.0},
                         {"created_at", "2025-01-02T03:04:05+00:00"}, {"updated_at", "2025-01-02T03:04:05+00:00"}}));
  // Trimming covers the no-break space as well as blanks and tabs.
  EXPECT_EQ(add(" \t#Ff0000 \u00a0", "Red")["hex"], "#ff0000");
  // The leading # may be left out, and a name of blanks only is stored as null.
  EXPECT_EQ(add("00ff00", "  ")["name"], nullptr);
  // The same colour in another spelling returns the saved swatch unchanged.
  Json again = add("F00", "Other");
  EXPECT_EQ(again["name"], "Red");
  EXPECT_EQ(again["position"], 2.0);
  EXPECT_EQ(hexes(), (std::vector<std::string>{"#ffffff", "#ff0000", "#00ff00"}));

  // Only three or six hex digits after at most one # pass, so four, five and seven digits fail, as
  // does a letter outside a to f.
  for (const char* bad : {"##fff", "#ffff", "#", "", "#ggg", "12345", "#1234567", "f\u00e9f"})
    EXPECT_EQ(err("color_swatch_add", {{"hex", bad}}),
              invalid("color_swatches: not a valid hex color: " + debug_quote(bad)))
        << bad;
  // The message quotes the input with its quote, backslash and line break escaped; the raw string
  // shows those escapes as they appear.
  EXPECT_EQ(err("color_swatch_add", {{"hex", "a\"b\\\n"}}),
            invalid(R"(color_swatches: not a valid hex color: "a\"b\\\n")"));
  // Neither the repeated red nor the refused colours added a row, and swatch changes leave the log
  // empty.
  EXPECT_EQ(hexes().size(), 3u);
  EXPECT_TRUE(log_rows().empty());
}

TEST_F(Swatches, PositionsFollowTheLargest) {
  open_seeded();
  add("#111");
  Json second = add("#222");
  EXPECT_EQ(second["position"], 2.0);
  ok("color_swatch_delete", {{"id", second["id"]}});
  // With the second swatch deleted the largest position is 1 again, so the next is 2 and the freed
  // place is reused.
  EXPECT_EQ(add("#333")["position"], 2.0);
  // Positions need not be whole: with every row at 0.25 the next one lands at 0.25 + 1 = 1.25.
  build().sql("UPDATE color_swatches SET position = 0.25");
  EXPECT_EQ(add("#444")["position"], 1.25);
}

TEST_F(Swatches, RenameAndDelete) {
  open_seeded();
  const std::string id = add("#abc", "Slate")["id"];
  clock().set("2025-05-05T00:00:00Z");
  Json renamed = ok("color_swatch_rename", {{"id", id}, {"name", "  Sky  "}});
  EXPECT_EQ(renamed["name"], "Sky");
  EXPECT_EQ(renamed["updated_at"], "2025-05-05T00:00:00+00:00");
  for (const Json& blank : {Json(nullptr), Json(" \t")})
    EXPECT_EQ(ok("color_swatch_rename", {{"id", id}, {"name", blank}})["name"], nullptr);
  // A request that leaves the name out is accepted and answers with null.
  EXPECT_EQ(ok("color_swatch_rename", {{"id", id}})["name"], nullptr);
  EXPECT_EQ(err("color_swatch_rename", {{"id", "nope"}, {"name", "x"}}), invalid("color swatch not found: nope"));
  EXPECT_EQ(err("color_swatch_delete", {{"id", "nope"}}), invalid("color swatch not found: nope"));
  EXPECT_EQ(ok("color_swatch_delete", {{"id", id}}), Json(nullptr));
  EXPECT_EQ(ok("color_swatches_list"), Json::array());
}

TEST_F(Swatches, ReorderComparesSetsAndTheLastOccurrenceWins) {
  open_seeded();
  const std::string a = add("#aaa")["id"], b = add("#bbb")["id"], c = add("#ccc")["id"];
  // A list that misses a stored id, or names an unknown one, is refused whole, and the order stays
  // as it was.
  EXPECT_EQ(err("color_swatches_reorder", {{"orderedIds", {a, b}}}),
            invalid("color_swatches_reorder: id set mismatch (actual: 3 ids, requested: 2 ids)"));
  EXPECT_EQ(err("color_swatches_reorder", {{"orderedIds", {a, b, c, "x"}}}),
            invalid("color_swatches_reorder: id set mismatch (actual: 3 ids, requested: 4 ids)"));
  EXPECT_EQ(hexes(), (std::vector<std::string>{"#aaaaaa", "#bbbbbb", "#cccccc"}));

  // Four entries pass because they name the same three ids. Each id takes the place of its last
  // mention, counted from 1: c gets 1, b gets 3, a gets 4 rather than 2, and 2 stays unused.
  Json list = ok("color_swatches_reorder", {{"orderedIds", {c, a, b, a}}});
  std::vector<std::pair<std::string, double>> got;
  for (const Json& s : list) got.push_back({s["id"], s["position"]});
  EXPECT_EQ(got, (std::vector<std::pair<std::string, double>>{{c, 1.0}, {b, 3.0}, {a, 4.0}}));

  // Equal positions sort by creation time.
  build().sql("UPDATE color_swatches SET position = 1");
  build().sql("UPDATE color_swatches SET created_at = '2020-01-01T00:00:00+00:00' WHERE id = ?1", c);
  EXPECT_EQ(hexes()[0], "#cccccc");
}

}  // namespace
}  // namespace mosk::testing
