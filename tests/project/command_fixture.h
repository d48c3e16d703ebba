#pragma once
// The real command table over a headless shell, for driving commands
// in-process as the bridge does, and project files made by the real runner.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/migrations/migrations.h"
#include "state/project_access.h"
#include "db/project_conn.h"
#include "dispatch/dispatcher.h"
#include "app/handler_tables.h"
#include "platform/headless_shell.h"
#include "db/project_fixture.h"

namespace mosk::testing {

struct Answer {
  bool ok;
  Json value;
};

struct Emitted {
  std::string event;
  Json payload;
};

class CommandHarness {
 public:
  CommandHarness()
      : shell_(dir_.file("config"), dir_.file("resources"),
               [this](std::string_view e, const Json& p) {
                 std::lock_guard lock(mu_);
                 events_.push_back({std::string(e), p});
               }),
        dispatcher_(dispatch::command_specs(), dispatch::area_handler_tables(), states_, shell_) {}

  Answer call(std::string name, Json args = Json::object()) {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Answer> answer;
    dispatch::Responder responder([&](bool ok, Json value) {
      std::lock_guard lock(mu);
      answer = Answer{ok, std::move(value)};
      cv.notify_all();
    });
    dispatcher_.invoke(dispatch::Call{std::move(name), std::move(args), "main", std::move(responder)});
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return answer.has_value(); });
    return *answer;
  }

  // The reply of a call that must succeed.
  Json ok(std::string name, Json args = Json::object()) {
    Answer a = call(name, std::move(args));
    EXPECT_TRUE(a.ok) << name << ": " << a.value.dump();
    return a.value;
  }
  // The rejection of a call that must fail.
  Json err(std::string name, Json args = Json::object()) {
    Answer a = call(name, std::move(args));
    EXPECT_FALSE(a.ok) << name << " succeeded: " << a.value.dump();
    return a.value;
  }

  std::vector<Emitted> events() {
    std::lock_guard lock(mu_);
    return events_;
  }

  std::string file(const std::string& name) const { return dir_.file(name); }
  app::AppStates& states() { return states_; }
  platform::Shell& shell() { return shell_; }

 private:
  TempDir dir_;
  std::mutex mu_;
  std::vector<Emitted> events_;
  app::AppStates states_;
  platform::HeadlessShell shell_;
  dispatch::Dispatcher dispatcher_;
};

inline Json app_error(std::string_view tag, std::string message) {
  return Json{{"tag", tag}, {"message", std::move(message)}};
}

// A tagged project file on disk at `version`, with a live project row.
inline void make_project_file(const std::string& path, int version) {
  auto conn = db::open_conn(path);
  db::init_new_project_file(conn, path);
  db::migrations::migrate_to(conn, version);
  conn.execute(
      "INSERT INTO project (id, name, created_at, updated_at) VALUES ('p1', 'Old house', "
      "'2020-01-01T00:00:00+00:00', '2020-01-01T00:00:00+00:00')");
}

}  // namespace mosk::testing

namespace mosk::testing {

// A project file at the supported version with the seed of a new file,
// opened from a copy of one migrated file (migrating once per test binary).
class SeededProject {
 public:
  SeededProject() : path_(dir_.file("seeded.mosk")) {
    write_bytes(path_, template_bytes());
    conn_.emplace(db::open_conn(path_));
  }
  db::Connection& conn() { return *conn_; }
  const std::string& path() const { return path_; }
  // Closes the connection and gives the file to `state`'s slot.
  void install(app::AppState& state) {
    db::install_project(state, path_, std::move(*conn_));
    conn_.reset();
  }

 private:
  static const std::string& template_bytes();
  TempDir dir_;
  std::string path_;
  std::optional<db::Connection> conn_;
};

}  // namespace mosk::testing
