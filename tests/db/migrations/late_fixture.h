#pragma once
// The tests of the later schema steps: databases at a version and readers of
// query results come from the shared project fixture.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/migrations/migrations.h"
#include "db/sqlite.h"
#include "support/project_fixture.h"

namespace mosk::late_steps_test {

using testing::column;
using testing::project_at;
using testing::rows;

inline const char* kNow = "2026-01-01T00:00:00+00:00";

// Brings the file to the last version and checks that it is sound there.
inline void expect_sound_at_last_version(db::Connection& c) {
  db::migrations::migrate_to_current(c);
  EXPECT_EQ(c.user_version(), db::migrations::supported_version());
  EXPECT_EQ(column(c, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_TRUE(rows(c, "PRAGMA foreign_key_check").empty());
}

}  // namespace mosk::late_steps_test
