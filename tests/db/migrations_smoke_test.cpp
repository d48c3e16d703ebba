/*
 * Runs all migrations on an empty in-memory database with foreign keys enforced and checks the
 * version reached.
 */
#include <gtest/gtest.h>

#include "db/migrations/migrations.h"

namespace mosk::db::migrations {
namespace {
TEST(MigrationSmoke, RunsWholeTable) {
  auto c = Connection::open(":memory:");
  c.exec("PRAGMA foreign_keys = ON");
  migrate_to_current(c);
  EXPECT_EQ(c.user_version(), supported_version());
}
}  // namespace
}  // namespace mosk::db::migrations
