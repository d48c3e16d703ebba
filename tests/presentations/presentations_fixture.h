#pragma once
// Presentations, room mappings and revisions on a seeded project: the
// seeded Default presentation and revision V1, and short reads of meta and
// rows.
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/presentations_builders.h"

namespace mosk::testing {

inline Json invalid_input(const std::string& text) { return app_error("Invalid", "invalid input: " + text); }
inline const Json kQueryNoRows = app_error("Sqlite", "sqlite error: Query returned no rows");

class PresentationsTest : public HarnessTest {
 protected:
  void SetUp() override {
    open_seeded();
    default_id = *meta("active_presentation_id");
    v1 = *meta("active_version_id");
  }
  std::string create(const std::string& name) { return ok("presentations_create", {{"name", name}})["id"]; }
  std::vector<std::vector<std::string>> select(const std::string& sql) { return build().select(sql); }
  std::string one(const std::string& sql) { return select(sql).at(0).at(0); }
  std::string version_presentation(const std::string& version_id) {
    return one("SELECT COALESCE(presentation_id, 'NULL') FROM versions WHERE id = '" + version_id + "'");
  }

  std::string default_id, v1;
};

}  // namespace mosk::testing
