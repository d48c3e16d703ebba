/*
 * Checks the slot that holds the open project: work is refused while it is empty, a second install
 * is refused without disturbing the first, and failing work leaves the slot usable. Each test has
 * its own AppState and reaches the installed connection through with_conn.
 */
#include <gtest/gtest.h>

#include <thread>

#include "state/project_access.h"
#include "db/project_conn.h"
#include "support/project_fixture.h"

namespace mosk::db {
namespace {

TEST(ProjectAccess, EmptySlotRefusesWorkAndCloseDoesNothing) {
  state::AppState state;
  EXPECT_EQ(state::current_path(state), std::nullopt);
  state::close_project(state);
  bool ran = false;
  try {
    state::with_conn(state, [&](Connection&) {
      ran = true;
      return 1;
    });
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::NoProjectOpen);
    EXPECT_STREQ(e.what(), "no project is currently open");
  }
  // The refusal comes before the work is called, so a caller's function never runs without a
  // connection.
  EXPECT_FALSE(ran);
}

TEST(ProjectAccess, SecondInstallIsAlreadyOpenAndTheFirstStaysUsable) {
  testing::TempDir dir;
  std::string a = dir.file("a.mosk"), b = dir.file("b.mosk");
  state::AppState state;
  auto conn_a = open_conn(a);
  init_new_project_file(conn_a, a);
  state::install_project(state, a, std::move(conn_a));
  try {
    state::install_project(state, b, open_conn(b));
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::AlreadyOpen);
    EXPECT_EQ(std::string(e.what()), "a project is already open at " + a);
  }
  EXPECT_EQ(state::current_path(state), a);
  EXPECT_EQ(state::with_conn(state, [](Connection& c) { return c.query_int("PRAGMA application_id"); }),
            kProjectFileTag);
  // Exclusive locking: the open project keeps its file; the refused
  // connection was closed, so its file opens again.
  EXPECT_THROW(migrations::check_file_and_migrate(*std::make_unique<Connection>(open_conn(a)), a), SqliteError);
  EXPECT_NO_THROW(open_conn(b));
  state::close_project(state);
  EXPECT_EQ(state::current_path(state), std::nullopt);
  // Passing the file check on the same path shows that close_project let go of the exclusive lock
  // that made the check throw above.
  auto again = open_conn(a);
  EXPECT_NO_THROW(migrations::check_file_and_migrate(again, a));
}

TEST(ProjectAccess, FailingWorkReleasesTheLock) {
  state::AppState state;
  state::install_project(state, "m", Connection::open(":memory:"));
  EXPECT_THROW(state::with_conn(state, [](Connection& c) { c.exec("nonsense"); }), SqliteError);
  // A second thread does the query because a lock left held by the exception would block it, while
  // the same thread could pass unnoticed on a recursive mutex.
  std::thread other(
      [&] { EXPECT_EQ(state::with_conn(state, [](Connection& c) { return c.query_int("SELECT 7"); }), 7); });
  other.join();
}

}  // namespace
}  // namespace mosk::db
