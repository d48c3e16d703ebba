#pragma once
// The fixture of the board tests: a seeded project, and reads of its rows.
#include <string>
#include <vector>

#include "state/project_access.h"
#include "support/answers.h"
#include "support/harness.h"
#include "support/project_fixture.h"

namespace mosk::testing {

class BoardsTest : public HarnessTest {
 protected:
  using Row = ProjectBuilder::BoardItemRow;
  static constexpr const char* kStart = "2025-01-01T00:00:00+00:00";  // the clock's start

  void SetUp() override { open_seeded(); }

  // Every row of a query, columns as text ("NULL" for NULL).
  std::vector<std::vector<std::string>> q(const std::string& sql) {
    return state::with_conn(states().app, [&](db::Connection& c) { return rows(c, sql); });
  }
  // The first column of every row.
  std::vector<std::string> col(const std::string& sql) {
    return state::with_conn(states().app, [&](db::Connection& c) { return column(c, sql); });
  }
  // The first column of the only row.
  std::string one(const std::string& sql) { return col(sql).at(0); }

  Json create_item(const std::string& board_id, const std::string& type = "text",
                   const Json& parent_id = nullptr) {
    return ok("board_items_create", {{"boardId", board_id}, {"itemType", type}, {"x", 10}, {"y", 20},
                                     {"width", 200}, {"height", 150}, {"data", "{}"}, {"parentId", parent_id}});
  }
  // The ids of the board's listed items, in list order.
  std::vector<std::string> listed_ids(const std::string& board_id) {
    std::vector<std::string> ids;
    for (const Json& item : ok("board_items_list", {{"boardId", board_id}})) ids.push_back(item["id"]);
    return ids;
  }
};

}  // namespace mosk::testing
