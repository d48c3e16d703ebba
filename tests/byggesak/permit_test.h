#pragma once
// The fixture of the permit tests: an open seeded project and short ways to
// make cases, sections and slots through the commands themselves.
#include <optional>
#include <string>
#include <vector>

#include "state/project_access.h"
#include "support/harness.h"
#include "support/project_fixture.h"

namespace mosk::testing {

class PermitTest : public HarnessTest {
 protected:
  void SetUp() override { open_seeded(); }

  std::string new_case(const std::string& name = "Case", Json case_type = nullptr) {
    return ok("byggesak_case_create", {{"name", name}, {"caseType", case_type}})["id"];
  }
  std::string new_section(const std::string& case_id, const std::string& name = "Section") {
    return ok("byggesak_section_create", {{"caseId", case_id}, {"name", name}, {"origin", nullptr}})["id"];
  }
  std::string new_slot(const std::string& case_id, Json section_id = nullptr, const std::string& title = "Slot") {
    return ok("byggesak_slot_create",
              {{"caseId", case_id}, {"sectionId", section_id}, {"title", title}, {"sourceUrl", nullptr}})["id"];
  }
  // Every row of a query on the open project, columns as text ("NULL").
  std::vector<std::vector<std::string>> query(const std::string& sql) {
    return state::with_conn(states().app, [&](db::Connection& c) { return rows(c, sql); });
  }
  std::vector<std::string> column_of(const std::string& sql) {
    return state::with_conn(states().app, [&](db::Connection& c) { return column(c, sql); });
  }
  int64_t count_of(const std::string& sql) {
    return state::with_conn(states().app, [&](db::Connection& c) { return count(c, sql); });
  }
  // A signed-in user's library holding the permit category tables, with one
  // live custom document category "cat-1" ("Geotechnics") and one live custom
  // date category "date-1"; deleted rows "cat-x" and "date-x".
  void sign_in() {
    auto conn = db::Connection::open(":memory:");
    conn.exec(
        "CREATE TABLE byggesak_categories (id TEXT PRIMARY KEY, name TEXT NOT NULL, origin TEXT NOT NULL, "
        "deleted_at TEXT);"
        "CREATE TABLE byggesak_date_categories (id TEXT PRIMARY KEY, name TEXT NOT NULL, origin TEXT NOT NULL, "
        "deleted_at TEXT);"
        "INSERT INTO byggesak_categories VALUES ('cat-1', 'Geotechnics', 'custom', NULL), "
        "('cat-x', 'Gone', 'custom', 't');"
        "INSERT INTO byggesak_date_categories VALUES ('date-1', 'Inspection', 'custom', NULL), "
        "('date-x', 'Gone', 'custom', 't'), ('date-b', 'Built in', 'builtin', NULL);");
    std::lock_guard lock(states().library.user_library.mutex);
    states().library.user_library.value.emplace(state::UserLibrary{"u1", std::move(conn)});
  }
  void sign_out() {
    std::lock_guard lock(states().library.user_library.mutex);
    states().library.user_library.value.reset();
  }
  static Json invalid(const std::string& message) { return app_error("Invalid", "invalid input: " + message); }
};

}  // namespace mosk::testing
