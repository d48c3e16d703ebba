/*
 * Tests single migration steps by stopping at the version before a step, inserting rows that are
 * awkward for it, migrating on and reading the rows back. project_at gives each test a private
 * in-memory database with foreign keys on, so cascades and reference checks are live throughout.
 * The helpers insert rows with fixed timestamps and fit just those versions whose tables have the
 * columns they name. Several tests go on writing after the step, to show which values the new
 * schema accepts or refuses.
 */
#include <gtest/gtest.h>

#include "db/migrations/migrations.h"
#include "support/project_fixture.h"

namespace mosk::db {
namespace db_schema_steps_test {

using migrations::migrate_to;
using testing::project_at;

// The id doubles as the name, and created_at also fills updated_at. A null pointer is stored as
// NULL but an empty string stays an empty string, a difference the step 12 test depends on. The
// table must still have link_id and scheme_id, as it does at versions 11 and 12; link_id is gone
// by 18.
void add_product(Connection& c, const std::string& id, const std::string& created_at, const char* link_id,
                 const char* scheme_id, const char* room = nullptr, bool deleted = false) {
  c.execute(
      "INSERT INTO products (id, name, room, created_at, updated_at, link_id, scheme_id, deleted_at) "
      "VALUES (?1, ?1, ?2, ?3, ?3, ?4, ?5, ?6)",
      id, room ? std::optional<std::string>(room) : std::nullopt, created_at,
      link_id ? std::optional<std::string>(link_id) : std::nullopt,
      scheme_id ? std::optional<std::string>(scheme_id) : std::nullopt,
      deleted ? std::optional<std::string>("2020-01-01") : std::nullopt);
}

// The id is also the name. Nothing here stops a product from having two chosen alternatives, and
// the step 12 test uses that.
void add_alt(Connection& c, const std::string& id, const std::string& product, int chosen) {
  c.execute("INSERT INTO alternatives (id, product_id, name, is_chosen, created_at, updated_at) VALUES (?1, ?2, ?1, ?3, 't', 't')",
            id, product, chosen);
}

void add_scheme(Connection& c, const std::string& id, const char* room = nullptr) {
  c.execute("INSERT INTO schemes (id, name, room, created_at, updated_at) VALUES (?1, ?1, ?2, 't', 't')", id,
            room ? std::optional<std::string>(room) : std::nullopt);
}

// Joins the column r of all rows into one string, in the order the inner query gives. NULL values
// are skipped by group_concat, hence the coalesce calls in the queries below, and an empty result
// becomes an empty string.
std::string rows(Connection& c, const std::string& sql) {
  return c.query_opt_text("SELECT group_concat(r, ' | ') FROM (" + sql + ")").value_or("");
}

TEST(SchemaV1, OneLiveProjectPerFile) {
  auto c = project_at(1);
  const char* insert = "INSERT INTO project (id, name, created_at, updated_at) VALUES (?1, 'P', 't', 't')";
  c.execute(insert, "a");
  try {
    c.execute(insert, "b");
    FAIL();
  } catch (const SqliteError& e) {
    // The text is compared exactly and is not SQLite's usual constraint wording, so rewording it
    // in the schema breaks this test.
    EXPECT_STREQ(e.what(), "mosk:only-one-project-per-file");
  }
  // The limit counts live rows only: once a is soft-deleted, b fits beside it and the table holds
  // two rows.
  c.execute("UPDATE project SET deleted_at = 't' WHERE id = 'a'");
  c.execute(insert, "b");
  EXPECT_EQ(c.query_int("SELECT count(*) FROM project"), 2);
}

TEST(SchemaV1, RealDeleteOfProductCascadesSoftDeleteDoesNot) {
  auto c = project_at(1);
  c.execute("INSERT INTO products (id, name, created_at, updated_at) VALUES ('p', 'P', 't', 't')");
  c.execute("INSERT INTO alternatives (id, product_id, name, created_at, updated_at) VALUES ('a', 'p', 'A', 't', 't')");
  // A soft delete is a plain UPDATE to the foreign key machinery, so no cascade fires and the
  // alternative stays.
  c.execute("UPDATE products SET deleted_at = 't'");
  EXPECT_EQ(c.query_int("SELECT count(*) FROM alternatives"), 1);
  // The cascade works because project_at turned foreign keys on; with them off, the alternative
  // would remain.
  c.execute("DELETE FROM products");
  EXPECT_EQ(c.query_int("SELECT count(*) FROM alternatives"), 0);
}

TEST(SchemaV4, SeedKeepsARoomThatDiffersOnlyInCase) {
  auto c = project_at(3);
  // A file that already held the table (with a user prefix) before the step ran.
  c.exec("CREATE TABLE room_prefixes (room_name TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, prefix TEXT NOT NULL);"
         "INSERT INTO room_prefixes VALUES ('KITCHEN', 'KI');");
  // Copies the first four steps so that one can be altered without touching the shared table. The
  // step that leads to version 4 sits at index 3.
  std::vector<migrations::Step> table(migrations::migration_table().begin(), migrations::migration_table().begin() + 4);
  // Only the seed statements of the real script: its CREATE would fail here.
  std::string seed(table[3].sql.substr(table[3].sql.find("INSERT")));
  // seed is a local that outlives the run_steps call, so the text the step uses stays alive while
  // it runs.
  table[3].sql = seed;
  migrations::run_steps(c, table, 4);
  // The user's own row is part of the 12; a second kitchen beside it would make 13.
  EXPECT_EQ(c.query_int("SELECT count(*) FROM room_prefixes"), 12);
  // The NOCASE collation lets 'kitchen' find the stored KITCHEN, so this one query shows that both
  // the user's spelling and the user's prefix survived.
  EXPECT_EQ(c.query_text("SELECT room_name || '=' || prefix FROM room_prefixes WHERE room_name = 'kitchen'"),
            "KITCHEN=KI");
  EXPECT_EQ(c.query_text("SELECT prefix FROM room_prefixes WHERE room_name = 'living room'"), "LR");
}

TEST(SchemaV10, KeepsEveryBoardItemAndAcceptsFrames) {
  auto c = project_at(9);
  c.execute("INSERT INTO boards (id, name, created_at, updated_at) VALUES ('b', 'B', 't', 't')");
  // i2 is soft-deleted, so a step that copied only live rows would lose it.
  c.execute("INSERT INTO board_items (id, board_id, type, data, created_at, updated_at, deleted_at) "
            "VALUES ('i1', 'b', 'image', '{\"k\":1}', 't', 't', NULL), ('i2', 'b', 'text', '{}', 't', 't', 'gone')");
  migrate_to(c, 10);
  EXPECT_EQ(rows(c, "SELECT id || ':' || type || ':' || data || ':' || coalesce(deleted_at, '-') AS r FROM board_items ORDER BY id"),
            "i1:image:{\"k\":1}:- | i2:text:{}:gone");
  c.execute("INSERT INTO board_items (id, board_id, type, created_at, updated_at) VALUES ('f', 'b', 'frame', 't', 't')");
  // The list of types grew by 'frame' but is still a closed list at this version, so an unlisted
  // type is refused.
  EXPECT_THROW(c.execute("INSERT INTO board_items (id, board_id, type, created_at, updated_at) VALUES ('t', 'b', 'table', 't', 't')"),
               SqliteError);
}

// Step 12 on linked product families: which product survives, where the
// alternatives and the scheme memberships go, what chosen_alt_id becomes.
TEST(SchemaV12, MergesLinkedProductsIntoOneSlot) {
  auto c = project_at(11);
  add_scheme(c, "s1");
  add_scheme(c, "s2");
  // Family L: two products created at the same instant (smaller id wins), one
  // later; a soft-deleted member still hands over its alternatives.
  add_product(c, "p-b", "2024-01-01", "L", "s1");
  add_product(c, "p-a", "2024-01-01", "L", "s2");
  add_product(c, "p-c", "2024-02-01", "L", "s1");
  // This is the oldest member of the family, yet it cannot win because it is already deleted. The
  // choice falls between p-a and p-b, which tie on time, and p-a has the smaller id.
  add_product(c, "p-dead", "2023-01-01", "L", nullptr, nullptr, true);
  // An unlinked product with two chosen alternatives, one with none, and one
  // whose empty link id is no family.
  add_product(c, "solo", "2024-01-01", nullptr, "s1");
  add_product(c, "none", "2024-01-01", nullptr, "s2");
  add_product(c, "empty-link", "2024-01-01", "", "s2");
  add_alt(c, "a-b", "p-b", 1);
  add_alt(c, "a-c", "p-c", 0);
  add_alt(c, "a-dead", "p-dead", 0);
  add_alt(c, "solo-1", "solo", 1);
  add_alt(c, "solo-2", "solo", 1);
  add_alt(c, "none-1", "none", 0);
  migrate_to(c, 12);

  // p-b and p-c are gone from the live products, and empty-link stays: an empty link id does not
  // make a family.
  EXPECT_EQ(rows(c, "SELECT id AS r FROM products WHERE deleted_at IS NULL ORDER BY id"),
            "empty-link | none | p-a | solo");
  // The merged products are soft-deleted by the step itself, which stamps both columns with one
  // value. Ten characters of date, a separator and eight of time make 19. p-dead is not counted,
  // as its shorter stamp was set before the step.
  EXPECT_EQ(c.query_int("SELECT count(*) FROM products WHERE id IN ('p-b', 'p-c') AND deleted_at IS NOT NULL "
                        "AND deleted_at = updated_at AND length(deleted_at) = 19"),
            2);
  // Every alternative of the family moves to the survivor, including the one from the deleted
  // member.
  EXPECT_EQ(rows(c, "SELECT id || '>' || product_id AS r FROM alternatives WHERE id LIKE 'a-%' ORDER BY id"),
            "a-b>p-a | a-c>p-a | a-dead>p-a");
  // s1 held p-b and p-c: one row for p-a; s2 held p-a itself.
  EXPECT_EQ(rows(c, "SELECT scheme_id || '/' || product_id || '/' || coalesce(chosen_alt_id, '-') AS r "
                    "FROM scheme_products ORDER BY scheme_id, product_id"),
            "s1/p-a/a-b | s1/solo/solo-1 | s2/empty-link/- | s2/none/- | s2/p-a/-");
  // The working table of the step must not stay behind in the user's file.
  EXPECT_FALSE(c.table_exists("_slot_canonical"));
}

TEST(SchemaV13, SeedsOneChoicePerPresentationFirstMatchWins) {
  auto c = project_at(12);
  c.execute("INSERT INTO presentations (id, name, created_at, updated_at) VALUES ('P1', 'P1', 't', 't'), ('P2', 'P2', 't', 't')");
  add_scheme(c, "s1");
  add_scheme(c, "s2");
  add_product(c, "p", "t", nullptr, nullptr, "Kitchen");
  add_alt(c, "a1", "p", 0);
  add_alt(c, "a2", "p", 0);
  // The same product has a different choice in each scheme. Each presentation reaches its own
  // through the scheme of its Kitchen row, P1 by s1 to a1 and P2 by s2 to a2.
  c.execute("INSERT INTO scheme_products (scheme_id, product_id, chosen_alt_id, created_at, updated_at) "
            "VALUES ('s1', 'p', 'a1', 't', 't'), ('s2', 'p', 'a2', 't', 't')");
  c.execute("INSERT INTO presentation_rooms (id, presentation_id, room, scheme_id, created_at, updated_at) VALUES "
            "('r1', 'P1', 'Kitchen', 's1', 't', 't'), ('r2', 'P2', 'Kitchen', 's2', 't', 't')");
  migrate_to(c, 13);
  EXPECT_EQ(rows(c, "SELECT presentation_id || ':' || chosen_alt_id AS r FROM presentation_product_choices ORDER BY 1"),
            "P1:a1 | P2:a2");
}

TEST(SchemaV17, SucceedsWhenTheIndexesAreAlreadyGone) {
  auto c = project_at(16);
  // SQLite refuses to drop a column that an index still uses, so the indexes have to go before the
  // columns. Here they are already missing, and the migration has to get past that instead of
  // failing.
  c.exec("DROP INDEX idx_products_scheme; DROP INDEX idx_products_link;");
  migrate_to(c, 18);
  EXPECT_FALSE(migrations::column_exists(c, "products", "link_id"));
}

TEST(SchemaV21V27, KeepBoardItemsWithParentAndOrderAndOpenTheTypes) {
  auto c = project_at(20);
  c.execute("INSERT INTO boards (id, name, created_at, updated_at) VALUES ('b', 'B', 't', 't')");
  c.execute("INSERT INTO board_items (id, board_id, type, created_at, updated_at) VALUES ('f', 'b', 'frame', 't', 't')");
  // The child has a parent, a fractional order and a deletion mark, so a rebuild that forgets to
  // copy parent_id or child_order changes the text compared below.
  c.execute("INSERT INTO board_items (id, board_id, type, parent_id, child_order, created_at, updated_at, deleted_at) "
            "VALUES ('c', 'b', 'image', 'f', 2.5, 't', 't', 'x')");
  migrate_to(c, 21);
  // Inserted between the two rebuilds: it shows that version 21 accepts this type, and it gives
  // the later steps a third row to carry over.
  c.execute("INSERT INTO board_items (id, board_id, type, created_at, updated_at) VALUES ('s', 'b', 'schedule', 't', 't')");
  migrate_to(c, 27);
  EXPECT_EQ(rows(c, "SELECT id || ':' || coalesce(parent_id, '-') || ':' || child_order AS r FROM board_items ORDER BY id"),
            "c:f:2.5 | f:-:0.0 | s:-:0.0");
  // From here on the type is free text, unlike at version 10, where an unknown one was refused.
  c.execute("INSERT INTO board_items (id, board_id, type, created_at, updated_at) VALUES ('w', 'b', 'anything', 't', 't')");
  // The self-reference still names the table under its own name, and deleting
  // a frame for real still takes its children.
  EXPECT_EQ(rows(c, "SELECT \"table\" AS r FROM pragma_foreign_key_list('board_items') ORDER BY id"),
            "board_items | boards");
  c.execute("DELETE FROM board_items WHERE id = 'f'");
  EXPECT_EQ(c.query_int("SELECT count(*) FROM board_items WHERE id = 'c'"), 0);
}

TEST(SchemaRebuilds, NoForeignKeyNamesATemporaryOrMissingTable) {
  auto c = project_at(migrations::supported_version());
  // SQLite lets CREATE TABLE name a missing parent and complains only when rows are written, so a
  // rebuild that leaves a wrong reference behind goes unnoticed until then. This lists each such
  // reference in the newest schema.
  auto st = c.prepare(
      "SELECT m.name, f.\"table\" FROM sqlite_master m, pragma_foreign_key_list(m.name) f "
      "WHERE m.type = 'table' AND f.\"table\" NOT IN (SELECT name FROM sqlite_master WHERE type = 'table')");
  std::vector<std::string> dangling;
  while (st.step()) dangling.push_back(st.get_text(0) + " -> " + st.get_text(1));
  EXPECT_EQ(dangling, std::vector<std::string>{});
  // The name is matched for every kind of object, so a leftover index or trigger counts as well as
  // a table.
  EXPECT_EQ(c.query_int("SELECT count(*) FROM sqlite_master WHERE name LIKE 'board_items_v%'"), 0);
}

TEST(SchemaV26, OldTasksAreDroppedAndScheduleLinkIsNull) {
  auto c = project_at(25);
  // At version 25 a task needs no list; the insert after step 26 gives list_id a real row in
  // task_lists.
  c.execute("INSERT INTO tasks (id, title, created_at, updated_at) VALUES ('t1', 'old', 't', 't')");
  migrate_to(c, 26);
  EXPECT_EQ(c.query_int("SELECT count(*) FROM tasks"), 0);
  c.execute("INSERT INTO task_lists (id, name, created_at, updated_at) VALUES ('l', 'L', 't', 't')");
  c.execute("INSERT INTO tasks (id, list_id, title, created_at, updated_at) VALUES ('t2', 'l', 'new', 't', 't')");
  migrate_to(c, 31);
  // Shows that the row is there, so nullopt on the next line means a NULL column and not a lost
  // task.
  EXPECT_TRUE(c.prepare("SELECT schedule_item_id FROM tasks WHERE id = 't2'").step());
  EXPECT_EQ(c.query_opt_text("SELECT schedule_item_id FROM tasks WHERE id = 't2'"), std::nullopt);
}

TEST(SchemaV30, VersionDrawingMayNameAnImageThatIsNotStoredYet) {
  auto c = project_at(30);
  c.execute("INSERT INTO versions (id, name, ordinal, created_at, updated_at) VALUES ('v', 'V1', 1, 't', 't')");
  c.execute("INSERT INTO drawings (id, name, created_at, updated_at) VALUES ('d', 'D', 't', 't')");
  // The version and the drawing are real rows, so 'abc' is the one name without a stored
  // counterpart. With foreign keys on, the insert succeeds only if asset_hash is not an enforced
  // reference.
  c.execute("INSERT INTO version_drawings (id, version_id, drawing_id, asset_hash, created_at, updated_at) "
            "VALUES ('vd', 'v', 'd', 'abc', 't', 't')");
  EXPECT_EQ(c.query_int("SELECT count(*) FROM version_drawings"), 1);
}

TEST(SchemaV35, ExistingCoreFieldFailsTheStepWhichRollsBack) {
  auto c = project_at(34);
  // Takes the fixed id that step 35 is about to insert, which makes the step hit a constraint.
  c.execute("INSERT INTO field_defs (id, scope, key, label, type, created_at, updated_at) "
            "VALUES ('fd_core_lead_time', 'core', 'x', 'X', 'text', 't', 't')");
  EXPECT_THROW(migrate_to(c, 35), SqliteError);
  // Both the version number and the user's row are as before, so the failed step left no half-done
  // state.
  EXPECT_EQ(c.user_version(), 34);
  EXPECT_EQ(c.query_text("SELECT label FROM field_defs"), "X");
  // With the clash removed, the same connection can run the step again and reach 35.
  c.execute("DELETE FROM field_defs");
  migrate_to(c, 35);
  // created_at is compared exactly, so the step must write a fixed timestamp and not the time of
  // the migration.
  EXPECT_EQ(c.query_text("SELECT label || '/' || position || '/' || created_at FROM field_defs"),
            "Lead time/1.0/2026-07-07T00:00:00Z");
}

}  // namespace
}  // namespace mosk::db
