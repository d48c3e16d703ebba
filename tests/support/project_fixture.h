#pragma once
// Project files and databases for tests, all made by the real migrations:
// databases at any schema version (each version migrated once per test
// process, then copied), the seeded template of a new file (written once per
// build), and a builder that sets the scene in an open project with plain
// SQL. The builder only places rows; the areas' commands are what tests
// exercise. Each area adds the builders its tests need.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/migrations/migrations.h"
#include "db/sqlite.h"
#include "state/states.h"
#include "support/temp_dir.h"

namespace mosk::testing {

// The file's bytes; empty when it is missing.
std::string read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::string& bytes);

// An in-memory project database at `version`, foreign keys on.
db::Connection project_at(int version);
// A tagged project file on disk at `version`, with a live project row.
void make_project_file(const std::string& path, int version);

// A row count (or any one integer) of a query.
inline int64_t count(db::Connection& c, const std::string& sql) { return c.query_int(sql); }
// Every row of a query, each column as text ("NULL" for NULL).
std::vector<std::vector<std::string>> rows(db::Connection& c, const std::string& sql);
// The first column of every row.
std::vector<std::string> column(db::Connection& c, const std::string& sql);

// A copy of the seeded template in a scratch folder, with a connection.
class SeededProject {
 public:
  SeededProject();
  db::Connection& conn() { return *conn_; }
  const std::string& path() const { return path_; }
  // Closes the connection and gives the file to `state`'s slot.
  void install(app::AppState& state);

 private:
  TempDir dir_;
  std::string path_;
  std::optional<db::Connection> conn_;
};

// Rows of the open project, written with SQL under the project lock. Every
// row carries kBuiltAt as its created_at and updated_at.
class ProjectBuilder {
 public:
  static constexpr std::string_view kBuiltAt = "2024-06-01T08:00:00+00:00";
  explicit ProjectBuilder(app::AppState& state) : state_(state) {}

  // A root room space (or one under `parent_id`); returns its id.
  std::string room(const std::string& name, const std::optional<std::string>& parent_id = std::nullopt);
  // A scheme of `room` (none: a scheme of no room); returns its id.
  std::string scheme(const std::string& name, const std::optional<std::string>& room = std::nullopt);
  // A live product in `room`, linked to `scheme_id` when one is given.
  std::string product(const std::string& name, const std::optional<std::string>& room = std::nullopt,
                      const std::optional<std::string>& scheme_id = std::nullopt);
  // An alternative of the product; returns its id.
  std::string alternative(const std::string& product_id, const std::string& name,
                          std::optional<double> unit_price = std::nullopt);
  // An original image with these bytes; returns its hash (SHA-256 hex).
  std::string image(const std::string& bytes, const std::string& mime = "image/png", int width = 1, int height = 1);
  // Runs any SQL with arguments on the open project.
  template <class... A>
  void sql(std::string_view statement, const A&... args);

  // --- rooms, spaces and schemes ---
  // Links a product to one more scheme.
  void link(const std::string& scheme_id, const std::string& product_id);
  // A presentation (not active unless made so); returns its id.
  std::string presentation(const std::string& name);
  // Maps `room` of the presentation to the scheme; returns the mapping's id.
  std::string presentation_room(const std::string& presentation_id, const std::string& room,
                                const std::string& scheme_id);
  // Every row of a query on the open project, each column as text ("NULL" for NULL).
  std::vector<std::vector<std::string>> select(const std::string& query);

 private:
  std::string next_id(std::string_view kind);
  app::AppState& state_;
};

}  // namespace mosk::testing

#include "state/project_access.h"

template <class... A>
void mosk::testing::ProjectBuilder::sql(std::string_view statement, const A&... args) {
  db::with_conn(state_, [&](db::Connection& c) { c.execute(statement, args...); });
}
