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
    return db::with_conn(states().app, [&](db::Connection& c) { return rows(c, sql); });
  }
  std::vector<std::string> column_of(const std::string& sql) {
    return db::with_conn(states().app, [&](db::Connection& c) { return column(c, sql); });
  }
  int64_t count_of(const std::string& sql) {
    return db::with_conn(states().app, [&](db::Connection& c) { return count(c, sql); });
  }
  static Json invalid(const std::string& message) { return app_error("Invalid", "invalid input: " + message); }
};

}  // namespace mosk::testing
