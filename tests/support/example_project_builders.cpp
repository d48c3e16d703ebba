/*
 * Turns the seeded project template into an example project file on disk, with its timestamps
 * flattened to one moment and marker keys written to meta, and lets tests read or alter such a
 * file afterwards. Each function opens its own connection by path and drops it on return, so the
 * file itself is the only state they share.
 */
#include "support/example_project_builders.h"

#include <filesystem>

#include "db/change_log.h"
#include "db/sqlite.h"
#include "example_project/untouched.h"
#include "support/project_fixture.h"
#include "support/seeded_project.h"

namespace mosk::testing {

void write_example_file(const std::string& path, const ExampleFileSpec& spec) {
  std::filesystem::remove(path);
  write_bytes(path, seeded_project_bytes());
  auto conn = db::Connection::open(path);
  for (const auto& table : example_project::user_tables(conn)) {
    for (const char* column : {"created_at", "updated_at", "deleted_at", "ts"}) {
      // Only values that are already set get rewritten: a null deleted_at stays null, where a
      // blanket update would turn live rows into deleted ones.
      if (conn.column_exists(table, column))
        conn.execute("UPDATE \"" + table + "\" SET \"" + column + "\" = ?1 WHERE \"" + column + "\" IS NOT NULL",
                     ExampleFileSpec::kStamp);
    }
  }
  conn.execute("UPDATE project SET language = ?1", spec.language);
  db::meta_set(conn, "created_at", ExampleFileSpec::kStamp);
  db::meta_set(conn, "updated_at", ExampleFileSpec::kStamp);
  db::meta_set(conn, "example_project", "Davad Oviraro");
  db::meta_set(conn, "example_version", std::to_string(spec.version));
  if (spec.built_at) db::meta_set(conn, "example_built_at", *spec.built_at);
  if (spec.with_rows) db::meta_set(conn, "example_rows", std::to_string(example_project::user_row_total(conn)));
}

std::optional<std::string> file_meta(const std::string& path, const std::string& key) {
  auto conn = db::Connection::open(path, db::Connection::Mode::ReadOnly);
  return db::meta_get(conn, key);
}

void file_sql(const std::string& path, const std::string& sql) {
  auto conn = db::Connection::open(path);
  conn.exec(sql);
}

}  // namespace mosk::testing
