/*
 * Tests the migration steps 18, 20, 25, 29 and 36, which are written as code. A test typically
 * brings a project to the version just before the step with project_at, inserts rows in that
 * version's schema, runs migrate_to and compares what the step left behind. Results are mostly
 * flattened by rows() into one string, so a single comparison covers content and order. Failing
 * input must leave user_version where it was. Two tests also call a step function directly, to run
 * it on a schema that already has its result or lacks an earlier step.
 */
#include <gtest/gtest.h>

#include "db/migrations/data_repairs/code_steps.h"
#include "db/migrations/migrations.h"
#include "db/migrations/schema_steps.h"
#include "support/project_fixture.h"

namespace mosk::db::migrations {
namespace db_code_steps_test {

using testing::project_at;

std::string rows(Connection& c, const std::string& sql) {
  // The inner query must name its column r. group_concat skips NULL and gives NULL for no rows,
  // which becomes an empty string here. A row with one NULL part would vanish unnoticed, because
  // || with NULL is NULL, so queries wrap nullable columns in coalesce.
  return c.query_opt_text("SELECT group_concat(r, ' | ') FROM (" + sql + ")").value_or("");
}

std::optional<std::string> text_or_null(const char* s) {
  // Keeps a missing value apart from empty text: nullptr becomes nullopt, while "" stays an empty
  // string. Several steps treat the two as separate inputs.
  return s ? std::optional<std::string>(s) : std::nullopt;
}

// ---- step 18 -----------------------------------------------------------------

TEST(CodeStep18, DropsWhatIsPresentAndRenamesTheMetaKey) {
  auto c = project_at(17);
  // Only the first key is renamed. Its value must survive, and the unrelated row shows that other
  // keys are left alone.
  c.execute("INSERT INTO meta (key, value) VALUES ('active_project_scheme_id', 'pres-1'), ('other', 'x')");
  migrate_to(c, 18);
  EXPECT_FALSE(column_exists(c, "alternatives", "is_chosen"));
  EXPECT_FALSE(column_exists(c, "products", "scheme_id"));
  EXPECT_FALSE(column_exists(c, "products", "link_id"));
  EXPECT_FALSE(c.table_exists("presentation_product_choices"));
  EXPECT_EQ(rows(c, "SELECT key || '=' || value AS r FROM meta ORDER BY key"), "active_presentation_id=pres-1 | other=x");
}

TEST(CodeStep18, OnAFileWhereEverythingIsGoneOnlyTheRenameRuns) {
  auto c = project_at(18);
  c.execute("INSERT INTO meta (key, value) VALUES ('k', 'v')");
  // The function is called directly because migrate_to would run nothing on a file already at 18.
  // The step has to look before it drops, since SQLite reports an error for dropping a column that
  // does not exist.
  migrate_v18_drop_legacy_columns(c);  // again: nothing left to drop
  EXPECT_EQ(rows(c, "SELECT key || '=' || value AS r FROM meta"), "k=v");
}

TEST(CodeStep18, BothMetaKeysFailTheStep) {
  auto c = project_at(17);
  c.execute("INSERT INTO meta (key, value) VALUES ('active_project_scheme_id', 'a'), ('active_presentation_id', 'b')");
  // Renaming the old key would collide with the new one that is already there. The error must undo
  // the whole step: the version stays 17 and link_id, which step 18 drops, is still in place.
  EXPECT_THROW(migrate_to(c, 18), SqliteError);
  EXPECT_EQ(c.user_version(), 17);
  EXPECT_TRUE(column_exists(c, "products", "link_id"));
}

// ---- step 20 -----------------------------------------------------------------

TEST(CodeStep20, AddsOnlyTheMissingColumns) {
  auto c = project_at(19);
  // Makes alternatives incomplete while products stays whole. The step must then add sold_as and
  // leave the stored CREATE text of products exactly as it was.
  c.exec("ALTER TABLE alternatives DROP COLUMN sold_as");
  std::string before = c.query_text("SELECT sql FROM sqlite_master WHERE name = 'products'");
  migrate_to(c, 20);
  EXPECT_TRUE(column_exists(c, "alternatives", "sold_as"));
  EXPECT_EQ(c.query_text("SELECT sql FROM sqlite_master WHERE name = 'products'"), before);

  auto full = project_at(19);
  // Takes the text of the whole schema, so any change the step makes to a complete file shows up
  // in the comparison.
  std::string schema = full.query_text("SELECT group_concat(sql) FROM sqlite_master");
  migrate_v20_ensure_demand_columns(full);
  EXPECT_EQ(full.query_text("SELECT group_concat(sql) FROM sqlite_master"), schema);

  auto bare = project_at(18);  // as if version 19 had never run
  // migrate_to would run step 19 on the way. The direct call skips it, so this step alone must see
  // to the columns checked below in both tables.
  migrate_v20_ensure_demand_columns(bare);
  for (const char* col : {"demand_qty", "demand_unit", "waste_factor_pct"}) EXPECT_TRUE(column_exists(bare, "products", col));
  for (const char* col : {"trade_price", "sold_as", "units_to_buy_override"})
    EXPECT_TRUE(column_exists(bare, "alternatives", col));
}

// ---- step 25 -----------------------------------------------------------------

struct Mapping {
  const char* id;
  const char* presentation;
  // Decides which mapping counts as the first and keeps the shared scheme. Equal values are
  // settled by the mapping id.
  const char* created_at;
};

using Presentations = std::vector<std::pair<const char*, const char*>>;

// Builds the state that step 25 takes apart: all the mappings point at the one scheme 'S'.
// Presentations go in before the mappings that refer to them. The position 3.5 is there to be
// found again on the copies.
Connection fixture_v24(const char* scheme_room, const Presentations& presentations, const std::vector<Mapping>& mappings) {
  auto c = project_at(24);
  c.execute("INSERT INTO schemes (id, name, room, position, created_at, updated_at) VALUES ('S', 'Shared', ?1, 3.5, 't', 't')",
            text_or_null(scheme_room));
  for (auto [id, name] : presentations)
    c.execute("INSERT INTO presentations (id, name, created_at, updated_at) VALUES (?1, ?2, 't', 't')", id, name);
  // Used when the scheme has no room. The mappings then get room0, room1 and so on, while the
  // scheme's own room stays NULL.
  int room = 0;
  for (const auto& m : mappings)
    c.execute("INSERT INTO presentation_rooms (id, presentation_id, room, scheme_id, created_at, updated_at) "
              "VALUES (?1, ?2, ?3, 'S', ?4, ?4)",
              m.id, m.presentation, scheme_room ? scheme_room : ("room" + std::to_string(room++)).c_str(), m.created_at);
  return c;
}

// "mapping id -> scheme name (room, position)" for every mapping.
std::string mapping_schemes(Connection& c) {
  // A scheme without a room prints as NULL in words. Without the coalesce the whole line for that
  // mapping would disappear from the result.
  return rows(c,
              "SELECT pr.id || '->' || s.name || ' (' || coalesce(s.room, 'NULL') || ', ' || s.position || ')' AS r "
              "FROM presentation_rooms pr JOIN schemes s ON s.id = pr.scheme_id ORDER BY pr.id");
}

TEST(CodeStep25, GivesEveryLaterMappingASchemeOfItsOwn) {
  struct Case {
    const char* name;
    const char* room;
    Presentations presentations;
    std::vector<Mapping> mappings;
    const char* existing_scheme;  // a live scheme in the same room, or nullptr
    std::string expected;
  };
  // The first mapping keeps "Shared"; later ones get a copy named after presentation and room, or
  // the presentation alone when there is no room. Names given out during the step count as taken:
  // with three presentations called P, m2 becomes "P - Kitchen" and m3 becomes "P - Kitchen (2)".
  // In the last case m1 was inserted second but sorts first, so it keeps the original and m2 gets
  // the copy.
  std::vector<Case> cases = {
      {"three presentations",
       "Kitchen",
       {{"A", "A"}, {"B", "B"}, {"C", "C"}},
       {{"m1", "A", "2024-01-01"}, {"m2", "B", "2024-01-02"}, {"m3", "C", "2024-01-03"}},
       nullptr,
       "m1->Shared (Kitchen, 3.5) | m2->B - Kitchen (Kitchen, 3.5) | m3->C - Kitchen (Kitchen, 3.5)"},
      {"name already taken in the room",
       "Kitchen",
       {{"A", "A"}, {"B", "B"}},
       {{"m1", "A", "2024-01-01"}, {"m2", "B", "2024-01-02"}},
       "B - Kitchen",
       "m1->Shared (Kitchen, 3.5) | m2->B - Kitchen (2) (Kitchen, 3.5)"},
      {"same presentation names",
       "Kitchen",
       {{"P1", "P"}, {"P2", "P"}, {"P3", "P"}},
       {{"m1", "P1", "2024-01-01"}, {"m2", "P2", "2024-01-02"}, {"m3", "P3", "2024-01-03"}},
       nullptr,
       "m1->Shared (Kitchen, 3.5) | m2->P - Kitchen (Kitchen, 3.5) | m3->P - Kitchen (2) (Kitchen, 3.5)"},
      {"scheme without room",
       nullptr,
       {{"A", "A"}, {"B", "B"}},
       {{"m1", "A", "2024-01-01"}, {"m2", "B", "2024-01-02"}},
       nullptr,
       "m1->Shared (NULL, 3.5) | m2->B (NULL, 3.5)"},
      {"same instant: ordered by mapping id",
       "Kitchen",
       {{"A", "A"}, {"B", "B"}},
       {{"m2", "A", "2024-01-01"}, {"m1", "B", "2024-01-01"}},
       nullptr,
       "m1->Shared (Kitchen, 3.5) | m2->A - Kitchen (Kitchen, 3.5)"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto c = fixture_v24(tc.room, tc.presentations, tc.mappings);
    // Occupies a name before the step runs, which forces the " (2)" ending on the copy that would
    // have used it.
    if (tc.existing_scheme)
      c.execute("INSERT INTO schemes (id, name, room, created_at, updated_at) VALUES ('X', ?1, ?2, 't', 't')",
                tc.existing_scheme, text_or_null(tc.room));
    migrate_to(c, 25);
    EXPECT_EQ(mapping_schemes(c), tc.expected);
    // Looks at the new schemes only, since S and X were put in by the test. The query counts
    // deviations in author, description and timestamps, so zero is the passing answer.
    EXPECT_EQ(c.query_int("SELECT count(*) FROM schemes WHERE id NOT IN ('S', 'X') AND (updated_by <> 'solo' "
                          "OR description IS NOT NULL OR created_at <> updated_at)"),
              0);
  }
}

TEST(CodeStep25, SharedSchemeWithoutRowFailsTheStep) {
  auto c = project_at(24);
  // With enforcement on, the mappings to 'ghost' could not be inserted. It is switched on again
  // before the step runs.
  c.exec("PRAGMA foreign_keys = 0");  // a damaged file
  c.execute("INSERT INTO presentations (id, name, created_at, updated_at) VALUES ('A', 'A', 't', 't')");
  // Two mappings are needed: they make 'ghost' a shared scheme that the step must copy, and
  // reading its missing row is what raises NoRowsError.
  c.execute("INSERT INTO presentation_rooms (id, presentation_id, room, scheme_id, created_at, updated_at) VALUES "
            "('m1', 'A', 'r1', 'ghost', 't', 't'), ('m2', 'A', 'r2', 'ghost', 't', 't')");
  c.exec("PRAGMA foreign_keys = 1");
  EXPECT_THROW(migrate_to(c, 25), NoRowsError);
  EXPECT_EQ(c.user_version(), 24);
}

// ---- step 29 -----------------------------------------------------------------

Connection fixture_v28() { return project_at(28); }

void add_product(Connection& c, const std::string& id, const char* room, bool deleted = false) {
  // The id doubles as the name through ?1. A null room is stored as NULL and an empty one as empty
  // text, which the tests use as two separate cases.
  c.execute("INSERT INTO products (id, name, room, created_at, updated_at, deleted_at) VALUES (?1, ?1, ?2, 't', 't', ?3)",
            id, text_or_null(room), deleted ? std::optional<std::string>("x") : std::nullopt);
}

// "name:position:prefix" of every space, by name.
std::string spaces(Connection& c) {
  // The path comparison prints 1 when the path is a slash followed by the space's own id, as
  // expected of a root space. This checks the path although the test cannot know the generated
  // ids.
  return rows(c,
              "SELECT name || ':' || position || ':' || coalesce(prefix, '-') || ':' || kind || ':' || depth || ':' || "
              "(path = '/' || id) || ':' || updated_by AS r FROM spaces WHERE deleted_at IS NULL ORDER BY name, position");
}

TEST(CodeStep29, RoomsBecomeSpacesWithOrderAndPrefix) {
  auto c = fixture_v28();
  add_product(c, "p1", "Kitchen");
  add_product(c, "p2", "Bad");
  add_product(c, "p3", "");
  add_product(c, "p4", nullptr);
  add_product(c, "p5", "Attic", true);  // deleted: its room is not collected
  // The order row says 'kitchen' and the prefix row 'KITCHEN', yet both "Kitchen" and "kitchen"
  // come out with position 4.0 and prefix KX. Lookups ignore case, while the names themselves stay
  // separate spaces. Hall and Zed have no product and still become spaces, because names are
  // collected from the order table too.
  c.execute("INSERT INTO room_order (room_name, position) VALUES ('kitchen', 4), ('Hall', 1), ('Zed', 2)");
  c.execute("INSERT OR REPLACE INTO room_prefixes (room_name, prefix) VALUES ('KITCHEN', 'KX')");
  migrate_to(c, 29);
  // Byte order: "Bad" < "Hall" < "Kitchen" < "Zed" < "kitchen"; rooms without
  // an order row take 5.0, 6.0, ... after the largest order position (4).
  EXPECT_EQ(spaces(c),
            "Bad:5.0:-:room:0:1:migration_v29 | Hall:1.0:H:room:0:1:migration_v29 | "
            "Kitchen:4.0:KX:room:0:1:migration_v29 | Zed:2.0:-:room:0:1:migration_v29 | "
            "kitchen:4.0:KX:room:0:1:migration_v29");
  // Products with an empty room, a NULL room or a deletion mark end up without a space.
  EXPECT_EQ(rows(c, "SELECT p.id || '>' || coalesce(s.name, '-') AS r FROM products p LEFT JOIN spaces s ON s.id = p.space_id "
                    "ORDER BY p.id"),
            "p1>Kitchen | p2>Bad | p3>- | p4>- | p5>-");
}

TEST(CodeStep29, RoomsWithoutOrderFollowTheLargestPosition) {
  auto c = fixture_v28();
  // The largest position is 2, so the rooms without an order row continue at 3.0 and 4.0. They are
  // numbered by name, not in the order of insertion: Alpha comes before Zulu.
  c.execute("INSERT INTO room_order (room_name, position) VALUES ('One', 1), ('Two', 2)");
  add_product(c, "p1", "Zulu");
  add_product(c, "p2", "Alpha");
  migrate_to(c, 29);
  EXPECT_EQ(rows(c, "SELECT name || ':' || position AS r FROM spaces ORDER BY position"),
            "One:1.0 | Two:2.0 | Alpha:3.0 | Zulu:4.0");
}

TEST(CodeStep29, ReusesALiveRootRoomSpaceButNotADeletedOne) {
  auto c = fixture_v28();
  c.execute("INSERT INTO spaces (id, name, kind, path, created_at, updated_at) VALUES ('bath', 'Bath', 'room', '/bath', 't', 't')");
  c.execute("INSERT INTO spaces (id, name, kind, path, created_at, updated_at, deleted_at) "
            "VALUES ('old', 'Loft', 'room', '/old', 't', 't', 'x')");
  c.execute("INSERT INTO spaces (id, name, kind, path, created_at, updated_at) VALUES ('pre', 'Porch', 'room', '/pre', 't', 't')");
  add_product(c, "p1", "Bath");
  add_product(c, "p2", "Loft");
  add_product(c, "p3", "Porch");
  c.execute("UPDATE products SET space_id = 'bath' WHERE id = 'p3'");  // already placed: left alone
  migrate_to(c, 29);
  // A count of one shows that the existing space was taken over instead of a second one being made
  // beside it.
  EXPECT_EQ(c.query_int("SELECT count(*) FROM spaces WHERE name = 'Bath'"), 1);
  EXPECT_EQ(c.query_int("SELECT count(*) FROM spaces WHERE name = 'Loft' AND deleted_at IS NULL"), 1);
  EXPECT_EQ(rows(c, "SELECT id || '>' || space_id AS r FROM products WHERE id IN ('p1', 'p3') ORDER BY id"), "p1>bath | p3>bath");
  // The deleted Loft keeps its row but must not receive products, so p2 has to point at the newly
  // made space.
  EXPECT_NE(c.query_text("SELECT space_id FROM products WHERE id = 'p2'"), "old");
}

TEST(CodeStep29, CopiesRoomMappingsAndMakesTheFirstVersion) {
  auto c = fixture_v28();
  c.execute("INSERT INTO presentations (id, name, position, is_default, created_at, updated_at) VALUES "
            "('P1', 'One', 2, 0, 't', 't'), ('P2', 'Two', 1, 1, 't', 't')");
  c.execute("INSERT INTO schemes (id, name, room, created_at, updated_at) VALUES ('S1', 'S1', 'Kitchen', 't', 't')");
  // The mapping m2 has an empty room and must leave no row behind. The distinct times c1 and u1
  // show that m1's timestamps are carried over and not replaced by the time of the upgrade.
  c.execute("INSERT INTO presentation_rooms (id, presentation_id, room, scheme_id, created_at, updated_at) VALUES "
            "('m1', 'P1', 'Kitchen', 'S1', 'c1', 'u1'), ('m2', 'P1', '', 'S1', 'c2', 'u2')");
  migrate_to(c, 29);
  EXPECT_EQ(rows(c, "SELECT ps.presentation_id || ':' || s.name || ':' || ps.scheme_id || ':' || ps.created_at || ':' || "
                    "ps.updated_at AS r FROM presentation_spaces ps JOIN spaces s ON s.id = ps.space_id"),
            "P1:Kitchen:S1:c1:u1");
  EXPECT_EQ(c.query_text("SELECT s.name FROM schemes sc JOIN spaces s ON s.id = sc.space_id"), "Kitchen");
  // meta names no presentation: the live default one is wrapped.
  EXPECT_EQ(rows(c, "SELECT name || ':' || ordinal || ':' || status || ':' || presentation_id || ':' || updated_by AS r FROM versions"),
            "V1:1:current:P2:migration_v29");
  // The meta entry must hold the id of the version just made; it is compared by query because the
  // id is generated.
  EXPECT_EQ(c.query_text("SELECT value FROM meta WHERE key = 'active_version_id'"),
            c.query_text("SELECT id FROM versions"));
}

TEST(CodeStep29, NoVersionWithoutPresentationOrWhenOneExists) {
  auto none = fixture_v28();
  // With no presentation there is nothing to wrap, so neither a version nor a meta entry may
  // appear.
  migrate_to(none, 29);
  EXPECT_EQ(none.query_int("SELECT count(*) FROM versions"), 0);
  EXPECT_EQ(none.query_int("SELECT count(*) FROM meta"), 0);

  auto existing = fixture_v28();
  existing.execute("INSERT INTO presentations (id, name, created_at, updated_at) VALUES ('P', 'P', 't', 't')");
  // This version is marked deleted and still counts as existing, so the step adds none and leaves
  // the stored active_version_id alone.
  existing.execute("INSERT INTO versions (id, name, ordinal, created_at, updated_at, deleted_at) VALUES ('v', 'V', 1, 't', 't', 'x')");
  existing.execute("INSERT INTO meta (key, value) VALUES ('active_version_id', 'keep')");
  migrate_to(existing, 29);
  EXPECT_EQ(existing.query_int("SELECT count(*) FROM versions"), 1);
  EXPECT_EQ(existing.query_text("SELECT value FROM meta WHERE key = 'active_version_id'"), "keep");
}

TEST(CodeStep29, RoomThatIsNotTextFailsTheStepInsteadOfBeingConverted) {
  auto c = fixture_v28();
  // The room is a blob literal, and SQLite stores a blob unconverted even in a text column.
  // Reading it as text then raises ColumnTypeError, and the step is undone with no spaces left
  // over.
  c.execute("INSERT INTO products (id, name, room, created_at, updated_at) VALUES ('p', 'p', x'4b', 't', 't')");
  EXPECT_THROW(migrate_to(c, 29), ColumnTypeError);
  EXPECT_EQ(c.user_version(), 28);
  EXPECT_EQ(c.query_int("SELECT count(*) FROM spaces"), 0);
}

// ---- step 36 -----------------------------------------------------------------

TEST(CodeStep36, CategoriesBecomeBuiltInSlugs) {
  struct Case {
    const char* id;
    const char* category;
    bool deleted;
    const char* expected_category;
    const char* expected_raw;
  };
  // The original wording goes to category_raw only when a text category is replaced. So p2 keeps
  // "Flooring" there, while p0 needs no change and p1 had no text to keep.
  const Case cases[] = {
      {"p0", "flooring", false, "flooring", nullptr},          // already a slug: untouched
      {"p1", nullptr, false, "other", nullptr},                // NULL: other, raw stays NULL
      {"p2", "Flooring", false, "flooring", "Flooring"},       // the slug test is case-sensitive
      {"p3", "Mixer tap", false, "sanitary_fittings", "Mixer tap"},
      {"p4", "cat_my_stuff", false, "other", "cat_my_stuff"},  // custom ids count as free text here
      {"p5", "Bathroom tiles", false, "sanitaryware", "Bathroom tiles"},
      {"p6", "Oak veneer", true, "Oak veneer", nullptr},       // deleted: untouched
  };
  auto c = project_at(35);
  for (const auto& tc : cases)
    c.execute("INSERT INTO products (id, name, category, created_at, updated_at, deleted_at) VALUES (?1, 'n', ?2, 't', 't', ?3)",
              tc.id, text_or_null(tc.category), text_or_null(tc.deleted ? "x" : nullptr));
  // One run converts all the rows together, as in a real file. The loop after it then checks them
  // one by one.
  migrate_to(c, 36);
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.id);
    auto st = c.prepare("SELECT category, category_raw, updated_at FROM products WHERE id = ?1");
    st.bind(1, tc.id);
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.get_opt_text(0), text_or_null(tc.expected_category));
    EXPECT_EQ(st.get_opt_text(1), text_or_null(tc.expected_raw));
    // The conversion is not an edit by the user, so updated_at must keep its old value.
    EXPECT_EQ(st.get_text(2), "t");
  }
}

}  // namespace
}  // namespace mosk::db::migrations
