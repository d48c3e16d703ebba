/*
 * Follows a command call from reading its arguments, through the choice of handler and thread, to
 * the one answer it gives. A small table of specs and handlers made for these tests lets each kind
 * of failure be provoked on purpose, and later tests build a dispatcher from the application's own
 * tables. The fixture's `call` turns the answer callback into a return value by waiting for it,
 * because asynchronous commands run on another thread. The closing tests take the responder and
 * the worker pool on their own.
 */
#include "dispatch/dispatcher.h"

#include <gtest/gtest.h>

#include "support/harness.h"

#include <condition_variable>
#include <map>
#include <thread>

#include "app/commands.h"
#include "error/app_error.h"
#include "app/handler_tables.h"
#include "platform/headless_shell.h"

namespace mosk::dispatch {
namespace {

using Reader = std::function<void(const Args&)>;

struct ArgCase {
  const char* what;
  Json args;
  Reader read;
  std::string failure;  // empty: reading succeeds
};

TEST(Args, ReadersRejectWithTheArgumentTexts) {
  // A rejection is this prefix, naming the key and the command, followed by the reason. A missing
  // key repeats the command name in the reason, while a wrong type names the value found and the
  // type expected.
  const std::string prefix = "invalid args `newName` for command `byggesak_case_rename`: ";
  auto text = [](const Args& a) { a.get<std::string>("newName"); };
  // Values are not converted to fit: 2.5 is not cut to 2, and the text `true` is not a boolean.
  // 3000000000 is an integer but lies above the `int32_t` maximum of 2147483647, so it is reported
  // as an invalid value and not as an invalid type. Members that no reader asks for are ignored.
  const ArgCase cases[] = {
      {"missing", Json::object(), text,
       prefix + "command byggesak_case_rename missing required key newName"},
      {"number for text", {{"newName", 5}}, text, prefix + "invalid type: integer `5`, expected a string"},
      {"null for required text", {{"newName", nullptr}}, text, prefix + "invalid type: null, expected a string"},
      {"key in another case", {{"newname", "x"}}, text,
       prefix + "command byggesak_case_rename missing required key newName"},
      {"extra members", {{"newName", "Kitchen"}, {"id", "c1"}, {"unused", {1, 2}}}, text, ""},
      {"out of range", {{"newName", 3000000000LL}},
       [](const Args& a) { a.get<int32_t>("newName"); }, prefix + "invalid value: integer `3000000000`, expected i32"},
      {"float for integer", {{"newName", 2.5}}, [](const Args& a) { a.get<int64_t>("newName"); },
       prefix + "invalid type: floating point `2.5`, expected i64"},
      {"text for boolean", {{"newName", "true"}}, [](const Args& a) { a.get<bool>("newName"); },
       prefix + "invalid type: string \"true\", expected a boolean"},
      {"list element", {{"newName", {"a", 1}}}, [](const Args& a) { a.get<std::vector<std::string>>("newName"); },
       prefix + "invalid type: integer `1`, expected a string"},
      {"optional wrong type", {{"newName", 5}}, [](const Args& a) { a.get_opt<std::string>("newName"); },
       prefix + "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Args args("byggesak_case_rename", c.args);
    if (c.failure.empty()) {
      EXPECT_NO_THROW(c.read(args));
      continue;
    }
    try {
      c.read(args);
      ADD_FAILURE() << "no rejection";
    } catch (const TextFailure& e) {
      EXPECT_EQ(e.what(), c.failure);
    }
  }
}

// A null counts as absent only for `get_opt`; `get` reports it as a wrong type. A present value of
// the wrong type is refused by both.
TEST(Args, OptionalIsAbsentWhenMissingOrNull) {
  Json obj = {{"note", nullptr}, {"count", 3}};
  Args args("test_cmd", obj);
  EXPECT_EQ(args.get_opt<std::string>("note"), std::nullopt);
  EXPECT_EQ(args.get_opt<std::string>("other"), std::nullopt);
  EXPECT_EQ(args.get_opt<int32_t>("count"), 3);
}

// A small command table of its own, to drive every path of the dispatcher.
constexpr CommandSpec kSpecs[] = {
    {"test_echo_name", 1, Mode::Sync, FailureForm::BareText, 0, true},
    {"test_caller_thread", 1, Mode::Sync, FailureForm::BareText, 0, false},
    {"test_worker_thread", 1, Mode::Async, FailureForm::AppError, 0, false},
    {"test_no_project", 1, Mode::Async, FailureForm::AppError, 0, false},
    {"test_no_project_text", 1, Mode::Async, FailureForm::BareText, 0, false},
    {"test_bad_sql", 1, Mode::Async, FailureForm::AppError, 0, false},
    {"test_own_object", 1, Mode::Async, FailureForm::OwnObject, 0, false},
    {"test_fault", 1, Mode::Async, FailureForm::AppError, 0, false},
    {"test_not_built", 1, Mode::Async, FailureForm::AppError, 0, false},
    {"test_fail_mid_write", 1, Mode::Async, FailureForm::AppError, 0, false},
    {"test_count_rooms", 1, Mode::Async, FailureForm::AppError, 0, false},
};

// Writes inside the project's lock and transaction, then fails.
Json fail_mid_write(const Args&, Ctx& ctx) {
  // Declared before the transaction, so on the throw below the transaction is destroyed first and
  // the rollback happens while the mutex is still held.
  std::lock_guard lock(ctx.states.app.mutex);
  if (!ctx.states.app.value) throw AppError::no_project_open();
  db::Transaction tx(ctx.states.app.value->db);
  ctx.states.app.value->db.execute("INSERT INTO rooms (name) VALUES (?)", "Kitchen");
  throw AppError::invalid("room check failed after the insert");
}

Json count_rooms(const Args&, Ctx& ctx) {
  std::lock_guard lock(ctx.states.app.mutex);
  if (!ctx.states.app.value) throw AppError::no_project_open();
  return ctx.states.app.value->db.query_int("SELECT count(*) FROM rooms");
}

// Each thread has its own copy, starting as false. A handler that reads true is therefore running
// on the thread that set it.
thread_local bool on_caller_thread = false;

// `test_not_built` has a row in the specs above but no handler here, which the not-found tests
// rely on.
constexpr HandlerEntry kHandlers[] = {
    {"test_echo_name", [](const Args& a, Ctx&) -> Json { return a.get<std::string>("newName"); }},
    {"test_caller_thread", [](const Args&, Ctx&) -> Json { return on_caller_thread; }},
    {"test_worker_thread", [](const Args&, Ctx&) -> Json { return on_caller_thread; }},
    {"test_no_project", [](const Args&, Ctx&) -> Json { throw AppError::no_project_open(); }},
    {"test_no_project_text", [](const Args&, Ctx&) -> Json { throw AppError::no_project_open(); }},
    {"test_bad_sql",
     [](const Args&, Ctx&) -> Json {
       // A fresh database in memory has no tables, so the insert fails with an SQLite error and
       // the return is not reached.
       auto conn = db::Connection::open(":memory:");
       conn.exec("INSERT INTO nowhere VALUES (1)");
       return nullptr;
     }},
    {"test_own_object", [](const Args&, Ctx&) -> Json { throw ValueFailure(Json{{"code", "quota"}}); }},
    {"test_fault", [](const Args&, Ctx&) -> Json { throw std::runtime_error("index out of range"); }},
    {"test_fail_mid_write", fail_mid_write},
    {"test_count_rooms", count_rooms},
};

using testing::Answer;

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest()
      : shell_("/tmp", "/tmp", nullptr), dispatcher_(kSpecs, {kHandlers}, states_, shell_) {}

  // Calls and waits for the answer.
  Answer call(std::string name, Json args = Json::object()) {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Answer> answer;
    int answers = 0;
    // For an asynchronous command this runs on another thread, so `answer` and `answers` are
    // touched only under `mu`. Notifying while the lock is held also keeps `call` from returning,
    // and destroying `cv`, before the notification is done.
    Responder responder([&](bool ok, Json value) {
      std::lock_guard lock(mu);
      answer = Answer{ok, std::move(value)};
      ++answers;
      cv.notify_all();
    });
    // Set only around `invoke`, so that a handler run directly by it sees true and one run by a
    // worker sees false.
    on_caller_thread = true;
    dispatcher_.invoke(Call{std::move(name), std::move(args), "main", std::move(responder)});
    on_caller_thread = false;
    std::unique_lock lock(mu);
    // The condition is tested before sleeping, so a synchronous command that has already answered
    // does not leave this waiting.
    cv.wait(lock, [&] { return answer.has_value(); });
    EXPECT_EQ(answers, 1);
    return *answer;
  }

  // Declared before the dispatcher, which is given the states and the shell. They are thus built
  // before it and destroyed after it.
  state::AppStates states_;
  platform::HeadlessShell shell_;
  Dispatcher dispatcher_;
};

TEST_F(DispatcherTest, UnknownAndUnbuiltNamesAreNotFound) {
  // A listed command without a handler gets the same answer as a name that does not exist. Lookup
  // is exact, so a capital letter or a trailing space is enough to miss.
  for (std::string name : {"test_not_built", "Test_echo_name", "test_echo_name ", "nothing", ""}) {
    auto a = call(name);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "Command " + name + " not found");
  }
}

TEST_F(DispatcherTest, NotTakenCallKeepsItsResponder) {
  // Must be declared before `c`: a responder dropped without an answer calls back, so this
  // variable is written once more when `c` is destroyed at the end of the test.
  bool answered = false;
  Call c{"test_not_built", Json::object(), "main", Responder([&](bool, Json) { answered = true; })};
  // `dispatch` reports a call it does not take by returning false and leaves the answering to its
  // caller, whereas `invoke` sends the not-found rejection itself.
  EXPECT_FALSE(dispatcher_.dispatch(c));
  EXPECT_FALSE(answered);
  EXPECT_FALSE(c.responder.answered());
}

TEST_F(DispatcherTest, SynchronousAnswersBeforeReturningOnTheCallersThread) {
  bool answered = false;
  Json value;
  Call c{"test_caller_thread", Json::object(), "main", Responder([&](bool, Json v) {
           answered = true;
           value = std::move(v);
         })};
  on_caller_thread = true;
  EXPECT_TRUE(dispatcher_.dispatch(c));
  on_caller_thread = false;
  // Read without waiting or locking, because a synchronous handler and its answer both finish on
  // this thread before `dispatch` returns.
  EXPECT_TRUE(answered);
  EXPECT_EQ(value, true);
  EXPECT_EQ(call("test_worker_thread").value, false);
}

// The form in the command's row decides how an `AppError` is sent: the same error is a tagged
// object for `test_no_project` and a plain text for `test_no_project_text`. A `ValueFailure`
// passes its own value through. An ordinary exception arrives as its bare text, even from a
// command whose form is `AppError`.
TEST_F(DispatcherTest, FailureForms) {
  struct Case {
    std::string name;
    Json args;
    Json rejection;
  };
  const Case cases[] = {
      {"test_no_project", {}, {{"tag", "NoProjectOpen"}, {"message", "no project is currently open"}}},
      {"test_no_project_text", {}, "no project is currently open"},
      {"test_bad_sql", {}, {{"tag", "Sqlite"}, {"message", "sqlite error: no such table: nowhere"}}},
      {"test_own_object", {}, {{"code", "quota"}}},
      {"test_fault", {}, "index out of range"},
      {"test_echo_name", Json::object(), "invalid args `newName` for command `test_echo_name`: command test_echo_name missing required key newName"},
      {"test_echo_name", {{"newName", 5}}, "invalid args `newName` for command `test_echo_name`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases written with `{}` hold a null value, which becomes an empty argument object here.
    auto a = call(c.name, c.args.is_null() ? Json::object() : c.args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, c.rejection);
  }
  auto ok = call("test_echo_name", {{"newName", "Kitchen"}, {"extra", true}});
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.value, "Kitchen");
}

TEST_F(DispatcherTest, FailedCommandReleasesItsLockAndRollsBack) {
  EXPECT_EQ(call("test_count_rooms").value,
            (Json{{"tag", "NoProjectOpen"}, {"message", "no project is currently open"}}));
  auto conn = db::Connection::open(":memory:");
  conn.exec("CREATE TABLE rooms (name TEXT NOT NULL)");
  // The database exists only as long as its connection, so the connection with the `rooms` table
  // is moved into the state that the handlers read.
  states_.app.value.emplace(state::OpenProject{":memory:", std::move(conn)});
  // A failure that kept the mutex would leave the next round waiting for ever, and an insert that
  // was kept would show in the count below.
  for (int i = 0; i < 3; ++i) {
    auto failed = call("test_fail_mid_write");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value["message"], "invalid input: room check failed after the insert");
  }
  auto count = call("test_count_rooms");
  EXPECT_TRUE(count.ok);
  EXPECT_EQ(count.value, 0);
}

TEST(DispatcherTable, HandlersMustNameTableCommandsOnce) {
  state::AppStates states;
  platform::HeadlessShell shell("/tmp", "/tmp", nullptr);
  // The handler itself is a valid one, so only the name, which has no row in `kSpecs`, can be the
  // reason for the refusal.
  constexpr HandlerEntry unknown[] = {{"test_missing_name", kHandlers[0].handler}};
  EXPECT_THROW(Dispatcher(kSpecs, {kHandlers, unknown}, states, shell), std::logic_error);
  // The second table repeats the first entry of `kHandlers`, so `test_echo_name` would have two
  // handlers.
  EXPECT_THROW(Dispatcher(kSpecs, {kHandlers, std::span(kHandlers).first(1)}, states, shell),
               std::logic_error);
}

TEST(DispatcherTable, EveryAreaHandlerIsACommandOfTheTable) {
  state::AppStates states;
  platform::HeadlessShell shell("/tmp", "/tmp", nullptr);
  Dispatcher d(command_specs(), app::area_handler_tables(), states, shell);
  size_t handled = 0;
  for (auto table : app::area_handler_tables()) {
    for (auto& entry : table) {
      ASSERT_NE(d.find(entry.name), nullptr) << entry.name;
      ++handled;
    }
  }
  // Without this, empty handler tables would pass, since the loop above would check nothing.
  EXPECT_GE(handled, 1u);
  EXPECT_NE(d.find("__sentry_smoke_panic"), nullptr);
}

TEST(DispatcherTable, SmokeCommandFailsWithABareTextAndOthersGoOn) {
  state::AppStates states;
  platform::HeadlessShell shell("/tmp", "/tmp", nullptr);
  Dispatcher d(command_specs(), app::area_handler_tables(), states, shell);
  // The repeats show that a failing command leaves the dispatcher able to take the next call.
  for (int i = 0; i < 3; ++i) {
    std::optional<Answer> answer;
    Call c{"__sentry_smoke_panic", Json::object(), "main",
           Responder([&](bool ok, Json v) { answer = Answer{ok, std::move(v)}; })};
    ASSERT_TRUE(d.dispatch(c));
    ASSERT_TRUE(answer);  // synchronous: answered before dispatch returned
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, std::string(app::kSmokeFailureText));
  }
}

TEST(Responder, AnswersOnceAndRejectsWhenDropped) {
  std::vector<std::pair<bool, Json>> answers;
  {
    Responder r([&](bool ok, Json v) { answers.emplace_back(ok, std::move(v)); });
    r.resolve(1);
    // Ignored, because the responder has already answered. Its destruction at the end of the block
    // adds no answer either.
    r.reject(2);
  }
  {
    Responder r([&](bool ok, Json v) { answers.emplace_back(ok, std::move(v)); });
  }
  // One answer from each responder: the resolve from the first, and from the second the rejection
  // it sends when destroyed unanswered.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], std::make_pair(true, Json(1)));
  EXPECT_FALSE(answers[1].first);
}

TEST(WorkerPool, SlowTasksDoNotHoldUpOthersAndAllRunBeforeDestruction) {
  std::atomic<int> done{0};
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  {
    WorkerPool pool(4);
    // Holds one of the four threads until `open` is set, so the second task can finish only if
    // another thread picks it up.
    pool.submit([&] {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return open; });
      ++done;
    });
    // Destroyed before `pool`, as it is declared later. The loop below waits until the task has
    // written it, so the task does not outlive it.
    std::atomic<bool> second_ran{false};
    pool.submit([&] { second_ran = true; });
    while (!second_ran) std::this_thread::yield();  // runs while the first still waits
    {
      // Changing `open` under the mutex keeps the change from falling between the first task's
      // test of it and its going to sleep, where the notification would be missed.
      std::lock_guard lock(mu);
      open = true;
    }
    cv.notify_all();
    // Submitted just before the pool is destroyed, so some are likely to be still queued. The
    // destructor has to run them, unlike that of `BackgroundJobs`, which drops waiting jobs. The
    // total is these 100 and the first task, 101.
    for (int i = 0; i < 100; ++i) pool.submit([&] { ++done; });
  }
  EXPECT_EQ(done, 101);
}

}  // namespace
}  // namespace mosk::dispatch
