/*
 * Opens a seeded project before each test and wraps the create commands so that a test can build a
 * grid in a few lines. A set comes first, because its id feeds the subject, round and group
 * helpers; a cell then needs a subject id and a round id. Those helpers go through the real
 * commands, so they also write log rows and emit events, whereas select and live read the database
 * directly.
 */
#pragma once
// The versions presenter's tests: a seeded project and short calls for the
// rows most tests start from.
#include <algorithm>
#include <string>
#include <vector>

#include "support/answers.h"
#include "support/harness.h"
#include "support/presentations_builders.h"

namespace mosk::testing {

inline const Json kForeignKey = app_error("Sqlite", "sqlite error: FOREIGN KEY constraint failed");
inline const Emitted kGridChanged{"versions:updated", nullptr};

class PresenterTest : public HarnessTest {
 protected:
  void SetUp() override { open_seeded(); }

  std::string set(const std::string& label = "Set") {
    return ok("presentation_set_create", {{"label", label}})["id"];
  }
  std::string subject(const std::string& set_id, const std::string& label = "View") {
    return ok("presentation_subject_create", {{"setId", set_id}, {"label", label}})["id"];
  }
  std::string round(const std::string& set_id, const std::string& label = "R") {
    return ok("presentation_version_create", {{"setId", set_id}, {"label", label}})["id"];
  }
  Json cell(const std::string& subject_id, const std::string& version_id, const std::string& hash = "h1") {
    return ok("presentation_cell_set", {{"subjectId", subject_id}, {"versionId", version_id}, {"imageHash", hash}});
  }
  std::string group(const std::string& set_id, const std::string& label = "Room") {
    return ok("presentation_group_create", {{"parentId", set_id}, {"axis", "row"}, {"label", label}})["id"];
  }
  // One column of every element of a list reply.
  static std::vector<Json> pluck(const Json& list, const std::string& key) {
    std::vector<Json> out;
    for (const Json& e : list) out.push_back(e[key]);
    return out;
  }
  std::vector<std::vector<std::string>> select(const std::string& sql) { return build().select(sql); }
  // Counts the rows not soft-deleted. The table name is pasted into the SQL, so pass a literal.
  int64_t live(const std::string& table) {
    return std::stoll(select("SELECT COUNT(*) FROM " + table + " WHERE deleted_at IS NULL")[0][0]);
  }
};

}  // namespace mosk::testing
