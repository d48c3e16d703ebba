/*
 * Carries old project data through the later migration steps and checks what the rows have become.
 * The first test writes a version 12 file, closes it, and reopens it through
 * check_file_and_migrate; the second stops just before step 29 to see how that step orders names.
 * Results are read as single joined strings, so one comparison covers both the content and the
 * order of the rows.
 */
#include <gtest/gtest.h>

#include "db/migrations/migrations.h"
#include "db/project_conn.h"
#include "support/project_fixture.h"

namespace mosk::db {
namespace db_schema_history_test {

// The inner query must name its one column r and do its own sorting. group_concat skips NULL, and
// joining text to NULL with || gives NULL, so a nullable column needs coalesce or its whole row
// vanishes from the result. No rows at all gives an empty string.
std::string rows(Connection& c, const std::string& sql) {
  return c.query_opt_text("SELECT group_concat(r, ' | ') FROM (" + sql + ")").value_or("");
}

// A file written at version 12 with the room-based model, opened by this
// build: every later step runs over real rows.
TEST(SchemaHistory, OldRoomBasedFileIsBroughtForwardWithItsData) {
  testing::TempDir dir;
  std::string path = dir.file("old.mosk");
  {
    auto c = open_conn(path);
    init_new_project_file(c, path);
    migrations::migrate_to(c, 12);
    // Both presentations show the Kitchen through the same scheme S, which is what forces the
    // split checked below. Kitchen is left out of room_order on purpose of the position check:
    // Hall has place 1 there, and Kitchen has to follow it.
    c.exec(R"(
      INSERT INTO meta (key, value) VALUES ('active_project_scheme_id', 'PA');
      INSERT INTO project (id, name, created_at, updated_at) VALUES ('proj', 'House', 't', 't');
      INSERT INTO schemes (id, name, room, created_at, updated_at) VALUES ('S', 'Warm', 'Kitchen', 't', 't');
      INSERT INTO products (id, name, category, room, created_at, updated_at)
        VALUES ('p1', 'Tap', 'Taps & mixers', 'Kitchen', 't', 't'), ('p2', 'Floor', 'flooring', 'Hall', 't', 't');
      INSERT INTO alternatives (id, product_id, name, created_at, updated_at) VALUES ('a1', 'p1', 'Chrome', 't', 't');
      INSERT INTO scheme_products (scheme_id, product_id, chosen_alt_id, created_at, updated_at)
        VALUES ('S', 'p1', 'a1', 't', 't');
      INSERT INTO presentations (id, name, created_at, updated_at) VALUES ('PA', 'Client A', 't', 't'),
        ('PB', 'Client B', 't', 't');
      INSERT INTO presentation_rooms (id, presentation_id, room, scheme_id, created_at, updated_at)
        VALUES ('m1', 'PA', 'Kitchen', 'S', '2024-01-01', '2024-01-01'),
               ('m2', 'PB', 'Kitchen', 'S', '2024-01-02', '2024-01-02');
      INSERT INTO room_order (room_name, position) VALUES ('Hall', 1);
    )");
  }
  auto c = open_conn(path);
  migrations::check_file_and_migrate(c, path);
  EXPECT_EQ(c.user_version(), migrations::supported_version());
  EXPECT_EQ(c.query_int("SELECT count(*) FROM pragma_foreign_key_check"), 0);
  EXPECT_EQ(c.query_text("PRAGMA integrity_check"), "ok");

  // Step 18 renamed the key, step 25 gave Client B its own Kitchen scheme,
  // step 29 made the spaces and wrapped the active presentation in V1,
  // step 36 mapped the free-text category.
  EXPECT_EQ(c.query_text("SELECT value FROM meta WHERE key = 'active_presentation_id'"), "PA");
  // m1 keeps the shared scheme Warm, while m2 now points at a scheme of its own.
  EXPECT_EQ(rows(c, "SELECT pr.id || '>' || s.name AS r FROM presentation_rooms pr JOIN schemes s ON s.id = pr.scheme_id "
                    "ORDER BY pr.id"),
            "m1>Warm | m2>Client B - Kitchen");
  // Hall keeps its stored position 1, and Kitchen, which had none, is placed after it at 2.
  EXPECT_EQ(rows(c, "SELECT name || ':' || position || ':' || coalesce(prefix, '-') AS r FROM spaces ORDER BY name"),
            "Hall:1.0:H | Kitchen:2.0:K");
  EXPECT_EQ(rows(c, "SELECT p.id || '>' || s.name AS r FROM products p JOIN spaces s ON s.id = p.space_id ORDER BY p.id"),
            "p1>Kitchen | p2>Hall");
  EXPECT_EQ(c.query_int("SELECT count(*) FROM presentation_spaces"), 2);
  // Client B was not the active presentation, so it gets no version.
  EXPECT_EQ(rows(c, "SELECT name || ':' || presentation_id AS r FROM versions"), "V1:PA");
  // The original text is kept in category_raw when it had to be mapped, as for p1. "flooring"
  // comes through unchanged, so its category_raw stays NULL.
  EXPECT_EQ(rows(c, "SELECT id || ':' || category || ':' || coalesce(category_raw, '-') AS r FROM products ORDER BY id"),
            "p1:sanitary_fittings:Taps & mixers | p2:flooring:-");
  EXPECT_EQ(c.query_text("SELECT label FROM field_defs WHERE id = 'fd_core_lead_time'"), "Lead time");
}

TEST(SchemaHistory, RoomNamesAreOrderedByTheirBytes) {
  auto c = testing::project_at(28);
  // The rows go in out of order, so insertion order cannot pass. By first byte the order is B
  // (0x42), Z (0x5A), k (0x6B), then 0xC3, the start of the UTF-8 form of the last name; ignoring
  // case would put kitchen before Zed.
  for (const char* room : {"\xc3\x84rea", "kitchen", "Zed", "Bad"})
    c.execute("INSERT INTO products (id, name, room, created_at, updated_at) VALUES (?1, 'n', ?1, 't', 't')", room);
  migrations::migrate_to(c, 29);
  EXPECT_EQ(rows(c, "SELECT name AS r FROM spaces ORDER BY position"), "Bad | Zed | kitchen | \xc3\x84rea");
}

}  // namespace
}  // namespace mosk::db
