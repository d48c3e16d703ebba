/*
 * Runs one set of cases over two implementations of the same rules: rewriting version ids inside
 * board widgets, and choosing the default presentation. RulePair carries the two functions of an
 * implementation, and the parameterized tests fetch the one they need through GetParam. A schema
 * of a fixed old version is used throughout, because the frozen copies run in the middle of an
 * upgrade. The last test stands apart and covers the helper that gathers distinct texts.
 */
#include <gtest/gtest.h>

#include "db/migrations/data_repairs/code_steps.h"
#include "db/migrations/data_repairs/frozen.h"
#include "presentations/presentations.h"
#include "presentations/presenter/rounds_check.h"
#include "support/project_fixture.h"

namespace mosk::db {
namespace {

// Each rule an old schema step runs is a frozen copy of a live rule of the
// presentations area. Today both answer alike, so every case runs over both;
// when the live rule changes on purpose, its cases part from the frozen ones
// here and the upgrade keeps doing what it always did.
using RepointSteps = int64_t (*)(Connection&, const std::map<std::string, std::string>&);
using DefaultPresentation = std::optional<std::string> (*)(Connection&);

// Plain function pointers tie the live and frozen rules to one signature. If a live rule changes
// its parameters, kRules stops compiling and the pairing has to be reconsidered.
struct RulePair {
  const char* name;
  RepointSteps repoint_widget_steps;
  DefaultPresentation resolve_default_presentation_id;
};

const RulePair kRules[] = {
    {"Live", presenter::repoint_widget_steps, presentations::resolve_default_presentation_id},
    {"FrozenV82V29", migrations::frozen::repoint_widget_steps_v82, migrations::frozen::default_presentation_id_v29},
};

class FrozenRules : public ::testing::TestWithParam<RulePair> {};

Connection with_board() {
  auto c = testing::project_at(27);
  // Items belong to board 'b', so it must exist before add_item is called.
  c.execute("INSERT INTO boards (id, name, created_at, updated_at) VALUES ('b', 'B', 't', 't')");
  return c;
}

void add_item(Connection& c, const std::string& id, const std::string& type, const std::string& data,
              bool deleted = false) {
  // The value 'u0' in updated_at is a marker: the rewrite test uses it at the end to show that no
  // item's time was touched.
  c.execute("INSERT INTO board_items (id, board_id, type, data, created_at, updated_at, deleted_at) "
            "VALUES (?1, 'b', ?2, ?3, 't', 'u0', ?4)",
            id, type, data, deleted ? std::optional<std::string>("x") : std::nullopt);
}

std::string data_of(Connection& c, const std::string& id) {
  return c.query_text("SELECT data FROM board_items WHERE id = ?1", id);
}

TEST_P(FrozenRules, RepointRewritesOnlyMappedStringIdsOfVersionsWidgets) {
  const auto repoint_widget_steps = GetParam().repoint_widget_steps;
  auto c = with_board();
  const std::string two_mapped =
      R"({"snapshotData":{"steps":[{"versionId":"old1","versionLabel":"A","status":"x"},{"versionId":"old2"}]},"activeIndex":0})";
  // The members of this text are deliberately not in key order, so a rewrite shows in the order as
  // well as in the ids.
  add_item(c, "w1", "versions", two_mapped);
  add_item(c, "w2", "versions", R"({"snapshotData":{"steps":[{"versionId":"other"}]}})");
  // Items w3 to w5 have shapes the rule must pass over without an error: ids that are not strings,
  // a step that is not an object, text that is not JSON, and steps that are not an array.
  add_item(c, "w3", "versions", R"({"snapshotData":{"steps":[{"versionId":7},{"versionId":null},"old1"]}})");
  add_item(c, "w4", "versions", "not json");
  add_item(c, "w5", "versions", R"({"snapshotData":{"steps":{"versionId":"old1"}}})");
  // The same text as w1 under another widget type. It must stay identical to the byte, which also
  // rules out a parse and rewrite that merely sorts it.
  add_item(c, "w6", "image", two_mapped);
  add_item(c, "w7", "versions", R"({"snapshotData":{"steps":[{"versionId":"old1"}]}})", true);

  // The result counts items, not ids: w1 has two ids replaced and counts once, and the deleted w7
  // is rewritten as well, which gives 2.
  EXPECT_EQ(repoint_widget_steps(c, {{"old1", "new1"}, {"old2", "new2"}}), 2);
  // Members come back sorted by key, compact; the label keeps the old text.
  EXPECT_EQ(data_of(c, "w1"),
            R"({"activeIndex":0,"snapshotData":{"steps":[{"status":"x","versionId":"new1","versionLabel":"A"},{"versionId":"new2"}]}})");
  EXPECT_EQ(data_of(c, "w7"), R"({"snapshotData":{"steps":[{"versionId":"new1"}]}})");
  for (const char* id : {"w2", "w3", "w4", "w5"}) EXPECT_EQ(c.query_int("SELECT count(*) FROM board_items WHERE id = ?1 AND data LIKE '%new%'", id), 0);
  EXPECT_EQ(data_of(c, "w6"), two_mapped);
  EXPECT_EQ(c.query_int("SELECT count(*) FROM board_items WHERE updated_at <> 'u0'"), 0);
}

TEST_P(FrozenRules, RepointWithAnEmptyMapReadsNothing) {
  const auto repoint_widget_steps = GetParam().repoint_widget_steps;
  auto c = testing::project_at(1);  // no board_items table of that shape: a query would fail
  c.exec("DROP TABLE board_items");
  EXPECT_EQ(repoint_widget_steps(c, {}), 0);
}

TEST_P(FrozenRules, DefaultPresentationFallsBackFromMetaToDefaultToFirstLive) {
  const auto resolve_default_presentation_id = GetParam().resolve_default_presentation_id;
  auto c = testing::project_at(28);
  EXPECT_EQ(resolve_default_presentation_id(c), std::nullopt);
  // The deleted row is marked default and has the lowest position, yet it must be ignored. The two
  // live ones tie at position 1, so the earlier created_at decides for 'early'.
  c.execute("INSERT INTO presentations (id, name, position, is_default, created_at, updated_at, deleted_at) VALUES "
            "('gone', 'g', 0, 1, 't', 't', 'x'), ('late', 'l', 1, 0, '2024-02', 't', NULL), "
            "('early', 'e', 1, 0, '2024-01', 't', NULL)");
  EXPECT_EQ(resolve_default_presentation_id(c), "early");
  // The default mark outweighs the order: 'def' wins although its position 5 is behind both
  // others.
  c.execute("INSERT INTO presentations (id, name, position, is_default, created_at, updated_at) VALUES "
            "('def', 'd', 5, 1, 't', 't')");
  EXPECT_EQ(resolve_default_presentation_id(c), "def");
  // A meta entry that names a deleted presentation is not followed; the answer falls back to the
  // default one.
  c.execute("INSERT INTO meta (key, value) VALUES ('active_presentation_id', 'gone')");
  EXPECT_EQ(resolve_default_presentation_id(c), "def");
  // A live presentation named in meta wins even though another one carries the default mark.
  c.execute("UPDATE meta SET value = 'late'");
  EXPECT_EQ(resolve_default_presentation_id(c), "late");
}

// The name becomes part of the test name, where GoogleTest takes only letters, digits and
// underscores, so entries in kRules must keep to these.
INSTANTIATE_TEST_SUITE_P(Both, FrozenRules, ::testing::ValuesIn(kRules),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CollectNonemptyTexts, SkipsNullAndEmptyKeepsCaseAndSpaces) {
  auto c = Connection::open(":memory:");
  // The set is not empty at the start, which shows that the function adds to it and does not clear
  // it. Its "Kitchen" merges with the two from the query, and "kitchen " stays separate with its
  // trailing space.
  std::set<std::string> out = {"Kitchen"};
  migrations::data_repairs::collect_nonempty_texts(
      c, "SELECT NULL UNION ALL SELECT '' UNION ALL SELECT 'Kitchen' UNION ALL SELECT 'kitchen ' UNION ALL SELECT 'Kitchen'",
      out);
  EXPECT_EQ(out, (std::set<std::string>{"Kitchen", "kitchen "}));
}

}  // namespace
}  // namespace mosk::db
