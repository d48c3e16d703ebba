/*
 * Checks that a slot holds at most one open project and lends its connection to callbacks through
 * with_conn. The tests put connections in, run work on them and close the slot, then judge the
 * outcome from outside: by current_path, by the error kind, or by opening the same file once more.
 */
#include <gtest/gtest.h>

#include <thread>

#include "db/project_conn.h"
#include "db/project_slot.h"
#include "project_fixture.h"

namespace mosk::db {
namespace {

TEST(ProjectSlot, EmptySlotRefusesWorkAndCloseDoesNothing) {
  ProjectSlot slot;
  EXPECT_EQ(slot.current_path(), std::nullopt);
  slot.close_project();
  bool ran = false;
  try {
    with_conn(slot, [&](Connection&) { ran = true; return 1; });
    FAIL();
  } catch (const StoreError& e) {
    EXPECT_EQ(e.kind(), StoreErrorKind::NoProjectOpen);
    EXPECT_STREQ(e.what(), "no project is currently open");
  }
  // The callback sets ran before it returns, so a false value shows the slot refused before
  // calling it, not afterwards.
  EXPECT_FALSE(ran);
}

TEST(ProjectSlot, SecondInstallIsAlreadyOpenAndTheFirstStaysUsable) {
  testing::TempDir dir;
  std::string a = dir.file("a.mosk"), b = dir.file("b.mosk");
  ProjectSlot slot;
  auto conn_a = open_conn(a);
  init_new_project_file(conn_a, a);
  slot.install_project(a, std::move(conn_a));
  try {
    slot.install_project(b, open_conn(b));
    FAIL();
  } catch (const StoreError& e) {
    EXPECT_EQ(e.kind(), StoreErrorKind::AlreadyOpen);
    EXPECT_EQ(std::string(e.what()), "a project is already open at " + a);
  }
  EXPECT_EQ(slot.current_path(), a);
  EXPECT_EQ(with_conn(slot, [](Connection& c) { return c.query_int("PRAGMA application_id"); }), kProjectFileTag);
  // The refused connection was closed: the file can be opened again.
  EXPECT_NO_THROW(open_conn(b));
  slot.close_project();
  EXPECT_EQ(slot.current_path(), std::nullopt);
  EXPECT_NO_THROW(open_conn(a));  // the slot's connection was closed with it
}

TEST(ProjectSlot, FailingWorkReleasesTheLock) {
  ProjectSlot slot;
  slot.install_project("m", Connection::open(":memory:"));
  EXPECT_THROW(with_conn(slot, [](Connection& c) { c.exec("nonsense"); }), SqliteError);
  // The second call comes from another thread because a recursive lock would let the same thread
  // in again and hide a lock left held. If the throw had not released it, join would hang instead
  // of the check failing.
  std::thread other([&] { EXPECT_EQ(with_conn(slot, [](Connection& c) { return c.query_int("SELECT 7"); }), 7); });
  other.join();
}

}  // namespace
}  // namespace mosk::db
