// The write path every logging command goes through, and the shared rules.
#include "dispatch/write.h"

#include <gtest/gtest.h>

#include "dispatch/rules.h"
#include "support/harness.h"

namespace mosk::testing {
namespace dispatch_write_test {

// Runs dispatch::write and dispatch::read on a seeded project, then tests the rule helpers on
// their own. The shell callback records sent event names in sent_, so a test can compare them with
// what the database holds afterwards. The order under test is body first, then commit of rows, log
// and stamp, then release of the project lock, then events in emit order. Tests that expect a
// write to succeed call open_seeded() first. The clock stands still at one instant, so stored
// times can be compared exactly.
class WritePath : public ::testing::Test {
 protected:
  WritePath()
      : shell_(harness_.config_dir(), harness_.resource_dir(), [this](std::string_view e, const Json&) {
          // Events go out only once the project lock is free again.
          bool free = harness_.states().app.mutex.try_lock();
          // A lock won by try_lock is given back at once, or the next write would block on it. A
          // lock that was still held adds a suffix to the recorded name, which breaks the
          // comparison with sent_.
          if (free) harness_.states().app.mutex.unlock();
          sent_.push_back(std::string(e) + (free ? "" : " (under the lock)"));
        }),
        ctx_{harness_.states(), shell_, "main", "test_command", harness_.clock().as_clock()} {
    harness_.clock().set("2025-05-06T07:08:09Z");
  }

  // Declaration order matters: shell_ and ctx_ are built from harness_, and ctx_ also takes
  // shell_. The callback appends to sent_, so sent_ is built before the shell and outlives it.
  Harness harness_;
  std::vector<std::string> sent_;
  platform::HeadlessShell shell_;
  dispatch::Ctx ctx_;
};

// The instant set in the constructor, in its stored form with a numeric offset instead of Z.
// Change both together.
constexpr const char* kNow = "2025-05-06T07:08:09+00:00";

TEST_F(WritePath, CommitsRowsLogAndStampWithOneTimeThenSendsEvents) {
  harness_.open_seeded();
  const auto id = dispatch::write(ctx_, [&](dispatch::Write& w) {
    EXPECT_EQ(w.now(), kNow);
    w.conn.execute("UPDATE project SET name = 'N', updated_at = ?1", w.now());
    // Old and new values are logged as JSON text, so json_text("O") is stored with its quotes. The
    // reorder row below passes a ready-made array.
    w.log("project", "p", "update", "name", dispatch::json_text("O"), dispatch::json_text("N"));
    w.log("schemes", "*", "reorder", std::nullopt, std::nullopt, "[\"a\"]");
    w.emit("project:renamed", Json{{"name", "N"}});
    w.emit("second", nullptr);
    // Inside the body emit only queues; nothing has reached the shell yet.
    EXPECT_TRUE(sent_.empty());
    return std::string("done");
  });
  EXPECT_EQ(id, "done");
  EXPECT_EQ(sent_, (std::vector<std::string>{"project:renamed", "second"}));
  EXPECT_EQ(harness_.log_rows(), (std::vector<LogRow>{
                                     {kNow, "project", "p", "update", "name", "\"O\"", "\"N\"", "manual"},
                                     {kNow, "schemes", "*", "reorder", std::nullopt, std::nullopt, "[\"a\"]", "manual"},
                                 }));
  EXPECT_EQ(harness_.meta("updated_at"), kNow);
}

TEST_F(WritePath, AFailingBodyLeavesNothingAndSendsNothing) {
  harness_.open_seeded();
  const auto stamp = harness_.meta("updated_at");
  // The throw comes after an update, a log row and an emit, so the checks below show that each was
  // undone, not merely never reached.
  EXPECT_THROW(dispatch::write(ctx_, [&](dispatch::Write& w) {
                 w.conn.execute("UPDATE project SET name = 'N'");
                 w.log("project", "p", "update", "name", "\"O\"", "\"N\"");
                 w.emit("project:renamed", nullptr);
                 throw AppError::invalid("no");
               }),
               AppError);
  EXPECT_TRUE(sent_.empty());
  EXPECT_TRUE(harness_.log_rows().empty());
  EXPECT_EQ(harness_.meta("updated_at"), stamp);
  EXPECT_EQ(dispatch::read(ctx_, [](db::Connection& c) { return c.query_text("SELECT name FROM project"); }),
            "Seeded");
}

TEST_F(WritePath, MetaIsStampedWhenLoggedOrAskedOnly) {
  harness_.open_seeded();
  const auto stamp = harness_.meta("updated_at");
  dispatch::write(ctx_, [](dispatch::Write& w) { w.conn.execute("UPDATE project SET description = 'd'"); });
  EXPECT_EQ(harness_.meta("updated_at"), stamp);
  // leave_meta() cancels the stamp that logging would bring, while touch() further down stamps
  // without a log row.
  dispatch::write(ctx_, [](dispatch::Write& w) {
    w.log("project", "p", "insert");
    w.leave_meta();
  });
  EXPECT_EQ(harness_.meta("updated_at"), stamp);
  dispatch::write(ctx_, [](dispatch::Write& w) { w.touch(); });
  EXPECT_EQ(harness_.meta("updated_at"), kNow);
}

TEST_F(WritePath, NoProjectOpenRunsNothing) {
  bool ran = false;
  try {
    dispatch::write(ctx_, [&](dispatch::Write&) { ran = true; });
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::NoProjectOpen);
  }
  EXPECT_THROW(dispatch::read(ctx_, [&](db::Connection&) { ran = true; }), AppError);
  // Both bodies set the same flag, so this covers write and read together.
  EXPECT_FALSE(ran);
}

TEST(Rules, RequiredNamesAreTrimmedOfUnicodeWhiteSpace) {
  EXPECT_EQ(rules::require_name("  Kitchen\u00a0", "m"), "Kitchen");
  // The last string holds an ideographic space and a line separator, which a trim limited to ASCII
  // would leave in place.
  for (const char* blank : {"", " \t\n", "\u3000\u2028"}) {
    try {
      rules::require_name(blank, "list name cannot be empty");
      ADD_FAILURE() << "accepted a blank name";
    } catch (const AppError& e) {
      EXPECT_EQ(e.message(), "invalid input: list name cannot be empty");
    }
  }
}

TEST(Rules, ReorderNeedsExactlyTheLiveIdsAsASet) {
  const std::vector<std::string> live = {"a", "b", "c"};
  struct Case {
    std::vector<std::string> requested;
    std::string failure;  // empty: accepted
  };
  const Case cases[] = {
      {{"c", "a", "b"}, ""},
      {{"a", "b", "c", "a"}, ""},  // a repeated id counts once
      {{"a", "b"}, "x: id set mismatch (actual: 3 ids, requested: 2 ids)"},
      {{"a", "b", "d"}, "x: id set mismatch (actual: 3 ids, requested: 3 ids)"},
      {{"a", "b", "c", "d"}, "x: id set mismatch (actual: 3 ids, requested: 4 ids)"},
      {{}, "x: id set mismatch (actual: 3 ids, requested: 0 ids)"},
  };
  for (const auto& c : cases) {
    try {
      rules::check_id_set("x", live, c.requested);
      // Reached only when nothing was thrown, so a case that expects a failure text fails here.
      EXPECT_EQ(c.failure, "");
    } catch (const AppError& e) {
      EXPECT_EQ(e.text(), c.failure);
    }
  }
}

TEST(Rules, NextPositionFollowsTheLargestLivePosition) {
  auto c = project_at(db::migrations::supported_version());
  EXPECT_EQ(rules::next_position(c, "task_lists", ""), 1.0);
  c.exec(
      "INSERT INTO task_lists (id, name, position, created_at, updated_at, deleted_at) VALUES "
      "('a', 'A', 1.0, 't', 't', NULL), ('b', 'B', 5.0, 't', 't', NULL), ('c', 'C', 9.0, 't', 't', 't')");
  // The largest live position is 5, giving 6; the deleted row at 9 is ignored. Leaving out B below
  // makes 1 the largest, giving 2.
  EXPECT_EQ(rules::next_position(c, "task_lists", ""), 6.0);
  EXPECT_EQ(rules::next_position(c, "task_lists", "name <> ?1", "B"), 2.0);
}

}  // namespace
}  // namespace mosk::testing
