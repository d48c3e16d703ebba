/*
 * Tests the steps that brought sets and groups into the presenter, from version 64 up to 68. Each
 * test holds a file just before the step it is about, inserts rows in the form that version
 * allows, migrates and reads the tables back. The steps build on one another: loose rows are
 * gathered in a set, rows without a group get a default one, and shared columns are then copied
 * for each row group. Some tests go on to the last version, to show that later steps accept the
 * result.
 */
#include <gtest/gtest.h>

#include "db/migrations/late_fixture.h"

namespace mosk::late_steps_test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The set id is fixed to 'set', which both fixtures below insert in their constructors. The
// group_id column must exist already, so this works on files from version 66 on. The id doubles as
// the label.
void add_subject(db::Connection& c, const std::string& id, std::optional<std::string> group = std::nullopt) {
  c.execute(
      "INSERT INTO presentation_subjects (id, label, created_at, updated_at, set_id, group_id) "
      "VALUES (?1, ?1, ?2, ?2, 'set', ?3)",
      id, kNow, group);
}

// Without any presenter rows the step only changes the schema. A set is made only when there is
// something to put in it.
TEST(PresentationSetsStep, EmptyPresenterGetsTablesButNoSet) {
  auto c = project_at(64);
  db::migrations::migrate_to(c, 65);
  EXPECT_TRUE(c.column_exists("presentation_subjects", "set_id"));
  EXPECT_TRUE(c.column_exists("presentation_versions", "set_id"));
  EXPECT_EQ(column(c, "SELECT COUNT(*) FROM presentation_sets"), std::vector<std::string>{"0"});
  // SQLite stores no SQL text for the indexes it creates itself for keys. Leaving those out keeps
  // the list to the ones the step declares.
  EXPECT_EQ(column(c, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL AND name LIKE '%set%' ORDER BY name"),
            (std::vector<std::string>{"idx_presentation_sets_position", "idx_presentation_subjects_set",
                                      "idx_presentation_versions_set"}));
}

// One deleted version is enough to need a set. Deleted rows must get a set_id too, or they would
// be left outside when later steps work by set.
TEST(PresentationSetsStep, ASoftDeletedVersionAloneMakesSetOne) {
  auto c = project_at(64);
  c.execute(
      "INSERT INTO presentation_versions (id, label, position, created_at, updated_at, deleted_at) "
      "VALUES ('v', 'v1', 1, ?1, ?1, ?1)",
      kNow);
  db::migrations::migrate_to(c, 65);
  auto sets = rows(c, "SELECT id, label, position, updated_by FROM presentation_sets");
  ASSERT_EQ(sets.size(), 1u);
  // The id is generated, so it is left out here and only used below to check that the version
  // points to it.
  EXPECT_EQ((std::vector<std::string>{sets[0][1], sets[0][2], sets[0][3]}),
            (std::vector<std::string>{"Set 1", "1.0", "migration_v65"}));
  EXPECT_EQ(column(c, "SELECT set_id FROM presentation_versions"), std::vector<std::string>{sets[0][0]});
  // A set that holds nothing but a deleted version must also pass the remaining steps.
  expect_sound_at_last_version(c);
}

// Groups are added at 66; step 67 fills them.
class DefaultGroupsStep : public ::testing::Test {
 protected:
  // At 66 the groups table exists but the step that hands out default groups has not run. The set
  // is inserted here because groups and subjects refer to it.
  DefaultGroupsStep() : c(project_at(66)) {
    c.execute("INSERT INTO presentation_sets (id, label, created_at, updated_at) VALUES ('set', 'S', ?1, ?1)", kNow);
  }
  // The id doubles as the label, so the results below can name groups by label alone.
  void add_group(const std::string& id, const std::string& axis, double position) {
    c.execute(
        "INSERT INTO presentation_groups (id, set_id, axis, label, position, created_at, updated_at) "
        "VALUES (?1, 'set', ?2, ?1, ?3, ?4, ?4)",
        id, axis, position, kNow);
  }
  db::Connection c;
};

// Rows without a group are collected in a new one, made separately for each axis. Rows that have a
// group keep it.
TEST_F(DefaultGroupsStep, NewGroupGoesFirstAndCountsTheLiveOnes) {
  add_group("r1", "row", 1.0);
  add_group("r2", "row", 2.0);
  add_subject(c, "grouped", "r1");
  add_subject(c, "loose");
  c.execute(
      "INSERT INTO presentation_versions (id, label, position, created_at, updated_at, set_id) "
      "VALUES ('v', 'v1', 1, ?1, ?1, 'set')",
      kNow);
  db::migrations::migrate_to(c, 67);
  // Two live row groups exist, so the new one is called "Group 3", and it gets position 0.0 to
  // come before r1 at 1.0. The column axis had none, which gives "Group 1" at 1.0.
  EXPECT_EQ(rows(c, "SELECT axis, label, position, collapsed, updated_by FROM presentation_groups "
                    "WHERE updated_by = 'migration_v67' ORDER BY axis"),
            (Rows{{"column", "Group 1", "1.0", "0", "migration_v67"}, {"row", "Group 3", "0.0", "0", "migration_v67"}}));
  // Only the loose subject moved.
  EXPECT_EQ(rows(c, "SELECT s.id, g.label FROM presentation_subjects s JOIN presentation_groups g ON g.id = s.group_id "
                    "ORDER BY s.id"),
            (Rows{{"grouped", "r1"}, {"loose", "Group 3"}}));
  // Versions belong to the column axis, so the loose one lands in that axis's new group.
  EXPECT_EQ(column(c, "SELECT g.label FROM presentation_versions v JOIN presentation_groups g ON g.id = v.group_id"),
            std::vector<std::string>{"Group 1"});
}

// A subject without a set cannot be given a group, and the step fails instead of skipping it.
TEST_F(DefaultGroupsStep, ARowWithoutSetFailsTheStep) {
  // Inserted directly, because add_subject would fill in the set.
  c.execute("INSERT INTO presentation_subjects (id, label, created_at, updated_at) VALUES ('x', 'x', ?1, ?1)", kNow);
  EXPECT_THROW(db::migrations::migrate_to(c, 67), db::SqliteError);
  // The version number stays at 66, so the failed step does not count as done.
  EXPECT_EQ(c.user_version(), 66);
}

// Step 68 on a file at 67: a set with row groups r1 (position 1) and r2 (2),
// column group cg, and versions va (in cg), vb (in a deleted column group) and
// vc (no group).
class RowGroupColumnsStep : public ::testing::Test {
 protected:
  RowGroupColumnsStep() : c(project_at(67)) {
    c.execute("INSERT INTO presentation_sets (id, label, created_at, updated_at) VALUES ('set', 'S', ?1, ?1)", kNow);
    // r2 is inserted before r1, so a result in the right order has to come from position. cg is
    // collapsed, which lets the tests see that this flag is copied too.
    c.execute(
        "INSERT INTO presentation_groups (id, set_id, axis, label, position, collapsed, created_at, updated_at, "
        "deleted_at) VALUES "
        "('r2', 'set', 'row', 'Bath', 2, 0, ?1, ?1, NULL), ('r1', 'set', 'row', 'Kitchen', 1, 0, ?1, ?1, NULL), "
        "('cg', 'set', 'column', 'Early', 5, 1, ?1, ?1, NULL), ('cg-dead', 'set', 'column', 'X', 6, 0, ?1, ?1, ?1)",
        kNow);
    // Only va has money and a maker, so a copy that loses a field is noticed. vb's group is
    // deleted and vc has none; both should end up without a column group.
    c.execute(
        "INSERT INTO presentation_versions (id, label, position, amount, currency, paid, made_by, created_at, "
        "updated_at, set_id, group_id) VALUES "
        "('va', 'v1', 1, 100.5, 'NOK', 1, 'Ann', ?1, ?1, 'set', 'cg'), "
        "('vb', 'v2', 2, NULL, NULL, 0, NULL, ?1, ?1, 'set', 'cg-dead'), "
        "('vc', 'v3', 3, NULL, NULL, 0, NULL, ?1, ?1, 'set', NULL)",
        kNow);
    add_subject(c, "s1", "r1");
    add_subject(c, "s2", "r2");
    add_subject(c, "s-loose");
    // All three pictures hang on the shared version va, but their subjects are in r1, in r2 and in
    // no room, so each has to end up somewhere else.
    c.execute(
        "INSERT INTO presentation_cells (id, subject_id, version_id, image_hash, created_at, updated_at) VALUES "
        "('c1', 's1', 'va', 'h1', ?1, ?1), ('c2', 's2', 'va', 'h2', ?1, ?1), ('c3', 's-loose', 'va', 'h3', ?1, ?1)",
        kNow);
  }
  db::Connection c;
};

// Before this step all rooms in a set share the same versions. Afterwards each room has a copy of
// each version, and the shared ones are retired.
TEST_F(RowGroupColumnsStep, EveryRowGroupGetsItsOwnColumns) {
  db::migrations::migrate_to(c, 68);
  // Three versions in two rooms make six rows. The comparison of row_group_id gives 1 when the
  // copied column group belongs to the same room as the version, and NULL where there is no column
  // group. set_id is NULL on the copies, since they reach their set through the room.
  EXPECT_EQ(rows(c, "SELECT g.label, v.label, v.position, v.amount, v.currency, v.paid, v.made_by, v.set_id, "
                    "cg.label, cg.collapsed, cg.row_group_id = v.row_group_id, v.updated_by "
                    "FROM presentation_versions v JOIN presentation_groups g ON g.id = v.row_group_id "
                    "LEFT JOIN presentation_groups cg ON cg.id = v.group_id "
                    "WHERE v.deleted_at IS NULL ORDER BY g.position, v.position"),
            (Rows{{"Kitchen", "v1", "1", "100.5", "NOK", "1", "Ann", "NULL", "Early", "1", "1", "migration_v68"},
                  {"Kitchen", "v2", "2", "NULL", "NULL", "0", "NULL", "NULL", "NULL", "NULL", "NULL", "migration_v68"},
                  {"Kitchen", "v3", "3", "NULL", "NULL", "0", "NULL", "NULL", "NULL", "NULL", "NULL", "migration_v68"},
                  {"Bath", "v1", "1", "100.5", "NOK", "1", "Ann", "NULL", "Early", "1", "1", "migration_v68"},
                  {"Bath", "v2", "2", "NULL", "NULL", "0", "NULL", "NULL", "NULL", "NULL", "NULL", "migration_v68"},
                  {"Bath", "v3", "3", "NULL", "NULL", "0", "NULL", "NULL", "NULL", "NULL", "NULL", "migration_v68"}}));
  // The shared versions are soft-deleted and not removed, so a picture that could not be moved
  // still has a version to refer to.
  EXPECT_EQ(column(c, "SELECT id FROM presentation_versions WHERE row_group_id IS NULL AND deleted_at IS NOT NULL "
                      "ORDER BY id"),
            (std::vector<std::string>{"va", "vb", "vc"}));
  // The shared column groups are retired as well; only those tied to a room stay live.
  EXPECT_EQ(column(c, "SELECT COUNT(*) FROM presentation_groups WHERE axis = 'column' AND row_group_id IS NULL "
                      "AND deleted_at IS NULL"),
            std::vector<std::string>{"0"});
  // Each room's cell follows its room's copy; a subject without a room keeps
  // the retired shared version.
  EXPECT_EQ(rows(c, "SELECT c.id, COALESCE(g.label, v.id) FROM presentation_cells c "
                    "JOIN presentation_versions v ON v.id = c.version_id "
                    "LEFT JOIN presentation_groups g ON g.id = v.row_group_id ORDER BY c.id"),
            (Rows{{"c1", "Kitchen"}, {"c2", "Bath"}, {"c3", "va"}}));
  expect_sound_at_last_version(c);
}

// With no live row group there is nothing to copy the versions to. They are retired all the same,
// so the set ends up with no live versions or column groups.
TEST_F(RowGroupColumnsStep, ASetWithoutRowGroupsLosesItsColumns) {
  // Deleted by hand after the fixture has filled the file, so the subjects still refer to rooms
  // that are no longer live.
  c.exec("UPDATE presentation_groups SET deleted_at = '" + std::string(kNow) + "' WHERE axis = 'row'");
  db::migrations::migrate_to(c, 68);
  EXPECT_EQ(column(c, "SELECT COUNT(*) FROM presentation_versions WHERE deleted_at IS NULL"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(column(c, "SELECT COUNT(*) FROM presentation_groups WHERE axis = 'column' AND deleted_at IS NULL"),
            std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace mosk::late_steps_test
