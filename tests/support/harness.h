#pragma once
// The one test harness for commands: the real command table and dispatcher
// over a headless shell in a scratch folder (configuration, resources,
// temporary files), with a clock the test sets, the events the backend
// sends, and the change-log rows of the open project. Calls go in as the
// interface's would: call() through the dispatcher (synchronous and
// asynchronous commands alike, waiting for the answer), bridge() as lines of
// the JSON-lines bridge.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/dispatcher.h"
#include "json/value.h"
#include "platform/headless_shell.h"
#include "state/states.h"
#include "support/project_fixture.h"
#include "support/temp_dir.h"
#include "util/time.h"

namespace mosk::testing {

struct Answer {
  bool ok = false;
  Json value;
};

struct Emitted {
  std::string event;
  Json payload;
  bool operator==(const Emitted&) const = default;
};
inline void PrintTo(const Emitted& e, std::ostream* os) { *os << e.event << " " << e.payload.dump(); }

// A clock that stands still until the test moves it. Starts at
// 2025-01-01T00:00:00Z.
class TestClock {
 public:
  Timestamp now() const { return Timestamp{nanos_.load()}; }
  // Any RFC 3339 time; throws std::invalid_argument on anything else.
  void set(std::string_view rfc3339);
  void advance_ms(int64_t ms) { nanos_ += ms * 1'000'000; }
  Clock as_clock() {
    return [this] { return now(); };
  }

 private:
  std::atomic<int64_t> nanos_{1'735'689'600'000'000'000};
};

// One row of the open project's change log.
struct LogRow {
  std::string ts, table, row_id, op;
  std::optional<std::string> field, old_value, new_value;
  std::string source;
  bool operator==(const LogRow&) const = default;
};
void PrintTo(const LogRow& r, std::ostream* os);
// The change log of any store with the project file's `events` table, after
// `after_id`, in order.
std::vector<LogRow> read_log_rows(db::Connection& c, int64_t after_id = 0);

class Harness {
 public:
  Harness();
  virtual ~Harness() = default;
  Harness(const Harness&) = delete;

  // One call from `window`; waits for its answer.
  Answer call(std::string name, Json args = Json::object(), std::string window = "main");
  // The reply of a call that must succeed / the rejection of one that must fail.
  Json ok(std::string name, Json args = Json::object());
  Json err(std::string name, Json args = Json::object());

  // Feeds the lines to the JSON-lines bridge and returns every line it wrote
  // (answers and events, as written) once all calls have answered.
  std::vector<std::string> bridge(const std::vector<std::string>& lines);

  std::vector<Emitted> events();
  std::vector<Emitted> take_events();

  // The open project's change log after `after_id` (every row by default),
  // in order.
  std::vector<LogRow> log_rows(int64_t after_id = 0);
  // The largest change-log id so far (0 for none); take it before a call to
  // read only that call's rows.
  int64_t last_log_id();
  // A value of `meta`, or none.
  std::optional<std::string> meta(std::string_view key);

  // Gives a copy of the seeded project template the project slot, as
  // file_open would have; returns its path.
  std::string open_seeded(const std::string& name = "project.mosk");

  // Rows placed straight into the open project.
  ProjectBuilder build() { return ProjectBuilder(states_.app); }

  std::string file(std::string_view name) const { return dir_.file(name); }
  const std::filesystem::path& root() const { return dir_.path(); }
  const std::filesystem::path& config_dir() const { return config_dir_; }
  const std::filesystem::path& resource_dir() const { return resource_dir_; }
  const std::filesystem::path& temp_dir() const { return temp_dir_; }
  TestClock& clock() { return clock_; }
  state::AppStates& states() { return states_; }
  platform::HeadlessShell& shell() { return shell_; }
  dispatch::Dispatcher& dispatcher() { return dispatcher_; }

 private:
  void record(std::string_view event, const Json& payload);

  TempDir dir_;
  std::filesystem::path config_dir_, resource_dir_, temp_dir_;
  TestClock clock_;
  std::mutex events_mutex_;
  std::vector<Emitted> events_;
  std::function<void(std::string_view, const Json&)> bridge_events_;  // REQUIRES: events_mutex_
  state::AppStates states_;
  platform::HeadlessShell shell_;
  dispatch::Dispatcher dispatcher_;
};

// The harness as a GoogleTest fixture.
class HarnessTest : public ::testing::Test, public Harness {};

inline Json app_error(std::string_view tag, std::string message) {
  return Json{{"tag", tag}, {"message", std::move(message)}};
}

}  // namespace mosk::testing
