/*
 * Checks how field keys that start with a digit get the prefix f_ and how formulas follow them.
 * The word replacement is tested alone first; the other tests put rows into a file at version 69,
 * migrate it to 70 and read the keys and options back. Keys are renamed one after another, and
 * each rename works on the formula text the one before it left, so the expected values depend on
 * that order.
 */
#include <gtest/gtest.h>

#include "db/migrations/data_repairs/steps_58_to_82.h"
#include "db/migrations/late_fixture.h"

namespace mosk::late_steps_test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(ReplaceWholeWord, OnlyWholeWordsChange) {
  struct Case {
    const char* text;
    const char* want;
  };
  // A match counts only when no ASCII letter, digit or underscore touches it. In "x*2x-2xy" just
  // the middle 2x qualifies, and in "2x2x" each half touches the other, so nothing changes. The
  // bytes of é do not count as word characters, so "é2x" does change.
  const Case cases[] = {
      {"2x+1", "f_2x+1"},         {"(2x)", "(f_2x)"},   {"12x", "12x"},           {"a2x", "a2x"},
      {"2x_b", "2x_b"},           {"2x 2x", "f_2x f_2x"}, {"2x2x", "2x2x"},        {"x*2x-2xy", "x*f_2x-2xy"},
      {"", ""},                   {"2x", "f_2x"},       {"é2x", "éf_2x"},          {"ø+2x", "ø+f_2x"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    // The text is edited in place. The new word contains the old one, but in "f_2x" the underscore
    // before 2x keeps it from matching again.
    db::migrations::data_repairs::replace_whole_word(text, "2x", "f_2x");
    EXPECT_EQ(text, c.want) << c.text;
  }
}

// Opens a file at version 69, just before the step under test. Rows must go in before
// migrate_to(c, 70), since the step works on the rows it finds.
class DigitKeysStep : public ::testing::Test {
 protected:
  DigitKeysStep() : c(project_at(69)) {}
  // The key doubles as the label, and created_at is also stored as updated_at. A row the step
  // leaves alone therefore still has equal times, which the formula test relies on.
  void add_field(const std::string& id, const std::string& scope, const std::string& key, const std::string& type,
                 const std::string& options, const std::string& created_at) {
    c.execute(
        "INSERT INTO field_defs (id, scope, key, label, type, options, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?3, ?4, ?5, ?6, ?6)",
        id, scope, key, type, options, created_at);
  }
  db::Connection c;
};

TEST_F(DigitKeysStep, CandidateSearchLooksOnlyAtTheOwnScope) {
  // The core 2x becomes f_2x although doors already has that key, because scopes do not compete.
  // The doors 2x finds f_2x taken in its own scope and becomes f_2x_2.
  add_field("core-2x", "core", "2x", "number", "{}", "2026-01-01");
  add_field("doors-taken", "doors", "f_2x", "number", "{}", "2026-01-02");
  add_field("doors-2x", "doors", "2x", "number", "{}", "2026-01-03");
  add_field("dead", "doors", "3d", "number", "{}", "2026-01-04");
  // A soft-deleted field keeps its key, so 3d is expected back unchanged.
  c.exec("UPDATE field_defs SET deleted_at = 'x' WHERE id = 'dead'");
  db::migrations::migrate_to(c, 70);
  // The row fd_core_lead_time is not one this test added, so it is filtered out.
  EXPECT_EQ(rows(c, "SELECT id, key FROM field_defs WHERE id <> 'fd_core_lead_time' ORDER BY id"),
            (Rows{{"core-2x", "f_2x"}, {"dead", "3d"}, {"doors-2x", "f_2x_2"}, {"doors-taken", "f_2x"}}));
}

// Every formula follows every rename, pair by pair in the order the keys were
// renamed, whatever scope the renamed key belongs to: a product carries
// fields of several scopes, so a formula may name any of them.
TEST_F(DigitKeysStep, EveryFormulaFollowsEveryRenameInRenameOrder) {
  add_field("core-2x", "core", "2x", "number", "{}", "2026-01-01");
  add_field("doors-taken", "doors", "f_2x", "number", "{}", "2026-01-02");
  add_field("doors-2x", "doors", "2x", "number", "{}", "2026-01-03");
  // The core 2x is renamed first (to f_2x), so that pair rewrites every
  // formula; the doors pair (2x to f_2x_2) then finds no whole word 2x left.
  add_field("doors-sum", "doors", "sum", "formula", R"j({"z":1,"formula":"2x+12x+(2x)","a":[2]})j", "2026-01-05");
  add_field("core-sum", "core", "total", "formula", R"j({"formula":"2x*2"})j", "2026-01-06");
  add_field("windows-sum", "windows", "w", "formula", R"j({"formula":"2x"})j", "2026-01-07");
  // Neither this text, which is not JSON, nor the next row, whose formula is a number, gives the
  // step a formula to rewrite. Both must come back unchanged without stopping the migration.
  add_field("bad-json", "core", "b", "formula", "{not json", "2026-01-08");
  add_field("no-formula", "core", "n", "formula", R"j({"formula":3})j", "2026-01-09");
  add_field("dead-sum", "core", "d", "formula", R"j({"formula":"2x"})j", "2026-01-10");
  c.exec("UPDATE field_defs SET deleted_at = 'x' WHERE id = 'dead-sum'");
  db::migrations::migrate_to(c, 70);
  // The last column is "1" for an untouched row and "0" for a rewritten one. The options of
  // doors-sum come back with their keys sorted as a, formula, z, because a rewritten object is
  // parsed and written out again. Its 12x stays, as the 1 before 2x makes it another word.
  EXPECT_EQ(rows(c, "SELECT id, options, updated_at = created_at FROM field_defs WHERE type = 'formula' ORDER BY id"),
            (Rows{{"bad-json", "{not json", "1"},
                  {"core-sum", R"j({"formula":"f_2x*2"})j", "0"},
                  {"dead-sum", R"j({"formula":"2x"})j", "1"},
                  {"doors-sum", R"j({"a":[2],"formula":"f_2x+12x+(f_2x)","z":1})j", "0"},
                  {"no-formula", R"j({"formula":3})j", "1"},
                  {"windows-sum", R"j({"formula":"f_2x"})j", "0"}}));
}

// A formula of one scope follows a key renamed in another: here a core key
// and a key of a third scope that the product carries as well.
TEST_F(DigitKeysStep, AFormulaFollowsKeysRenamedInOtherScopes) {
  add_field("core-depth", "core", "3d_depth", "number", "{}", "2026-01-01");
  add_field("doors-leaf", "doors", "leaf_width", "number", "{}", "2026-01-02");
  add_field("bundle-4h", "acoustic", "4h_rating", "number", "{}", "2026-01-03");
  add_field("doors-area", "doors", "area", "formula", R"j({"formula":"leaf_width * 3d_depth + 4h_rating"})j",
            "2026-01-05");
  // The scope tile_stone has no renamed key of its own here, yet its formula must follow the core
  // and the acoustic key.
  add_field("tiles-area", "tile_stone", "area", "formula", R"j({"formula":"3d_depth - 4h_rating"})j", "2026-01-06");
  db::migrations::migrate_to(c, 70);
  EXPECT_EQ(rows(c, "SELECT id, options FROM field_defs WHERE type = 'formula' ORDER BY id"),
            (Rows{{"doors-area", R"j({"formula":"leaf_width * f_3d_depth + f_4h_rating"})j"},
                  {"tiles-area", R"j({"formula":"f_3d_depth - f_4h_rating"})j"}}));
  expect_sound_at_last_version(c);
}

TEST_F(DigitKeysStep, RenamesApplyInOrderEachOnTheResultBefore) {
  add_field("a", "core", "1", "number", "{}", "2026-01-01");
  add_field("b", "core", "f_1", "number", "{}", "2026-01-02");
  add_field("c", "core", "2", "number", "{}", "2026-01-03");
  // The key 1 wants f_1, which row b holds, so it becomes f_1_2 and the formula reads
  // "f_1_2+2+f_1". Then 2 becomes f_2, giving "f_1_2+f_2+f_1": the final 2 of f_1_2 follows an
  // underscore and is not a whole word.
  add_field("calc", "core", "calc", "formula", R"j({"formula":"1+2+f_1"})j", "2026-01-04");
  db::migrations::migrate_to(c, 70);
  EXPECT_EQ(rows(c, "SELECT id, key FROM field_defs WHERE id IN ('a', 'b', 'c') ORDER BY id"),
            (Rows{{"a", "f_1_2"}, {"b", "f_1"}, {"c", "f_2"}}));
  EXPECT_EQ(column(c, "SELECT options FROM field_defs WHERE id = 'calc'"),
            std::vector<std::string>{R"j({"formula":"f_1_2+f_2+f_1"})j"});
  expect_sound_at_last_version(c);
}

TEST_F(DigitKeysStep, OptionsThatAreNotUtf8AreLeftAlone) {
  add_field("k", "core", "9k", "number", "{}", "2026-01-01");
  // The byte 0xff never occurs in valid UTF-8, while the rest of the text is well-formed JSON with
  // a formula that names the key.
  const std::string bad = "{\"formula\":\"9k\",\"n\":\"\xff\"}";
  // The CAST stores the bytes as TEXT without checking their encoding.
  c.execute(
      "INSERT INTO field_defs (id, scope, key, label, type, options, created_at, updated_at) "
      "VALUES ('f', 'core', 'f', 'f', 'formula', CAST(?1 AS TEXT), 'x', 'x')",
      bad);
  db::migrations::migrate_to(c, 70);
  // The key is renamed even though the formula that names it cannot be rewritten, so one
  // unreadable row does not hold up the step.
  EXPECT_EQ(column(c, "SELECT key FROM field_defs WHERE id = 'k'"), std::vector<std::string>{"f_9k"});
  EXPECT_EQ(column(c, "SELECT options FROM field_defs WHERE id = 'f'"), std::vector<std::string>{bad});
}

}  // namespace
}  // namespace mosk::late_steps_test
