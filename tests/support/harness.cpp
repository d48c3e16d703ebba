/*
 * Connects a real command dispatcher to temporary directories, a settable clock and a recording
 * shell, so that tests can run commands and then look at answers, events and change-log rows.
 * call, ok and err go straight to the dispatcher, while bridge sends commands as text lines
 * through pipes. Emitted events end in record, which stores them under a mutex and also passes
 * them to the bridge's writer while one is set. The log and meta readers use the project
 * connection that open_seeded installs.
 */
#include "support/harness.h"

#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "app/handler_tables.h"
#include "db/project_conn.h"
#include "dispatch/call_and_wait.h"
#include "dispatch/command_table.h"
#include "json/record.h"
#include "platform/json_lines.h"
#include "state/project_access.h"
#include "support/seeded_project.h"
#include "util/files.h"

namespace mosk::testing {

void TestClock::set(std::string_view rfc3339) {
  auto t = parse_rfc3339(rfc3339);
  if (!t) throw std::invalid_argument("not an RFC 3339 time: " + std::string(rfc3339));
  nanos_ = t->unix_nanos;
}

void PrintTo(const LogRow& r, std::ostream* os) {
  auto opt = [](const std::optional<std::string>& v) { return v ? *v : std::string("NULL"); };
  *os << "{" << r.ts << " " << r.table << " " << r.row_id << " " << r.op << " " << opt(r.field) << " "
      << opt(r.old_value) << " " << opt(r.new_value) << " " << r.source << "}";
}

Harness::Harness()
    : config_dir_(dir_.path() / "config"),
      resource_dir_(dir_.path() / "resources"),
      temp_dir_(dir_.path() / "tmp"),
      shell_(config_dir_, resource_dir_, [this](std::string_view e, const Json& p) { record(e, p); }),
      dispatcher_(dispatch::command_specs(), app::area_handler_tables(), states_, shell_, clock_.as_clock()) {
  std::filesystem::create_directories(config_dir_);
  std::filesystem::create_directories(resource_dir_);
  std::filesystem::create_directories(temp_dir_);
  shell_.set_temp_dir(temp_dir_);
  shell_.set_runtime_dir(std::nullopt);  // the user's real one stays out of tests
}

void Harness::record(std::string_view event, const Json& payload) {
  std::lock_guard lock(events_mutex_);
  events_.push_back({std::string(event), payload});
  if (bridge_events_) bridge_events_(event, payload);
}

Answer Harness::call(std::string name, Json args, std::string window) {
  auto answer = dispatch::call_and_wait(dispatcher_, std::move(name), std::move(args), std::move(window));
  return Answer{answer.ok, std::move(answer.value)};
}

Json Harness::ok(std::string name, Json args) {
  // `name` is copied and not moved because the failure message still prints it. A failed
  // expectation does not stop the test, so the value is returned either way.
  Answer a = call(name, std::move(args));
  EXPECT_TRUE(a.ok) << name << ": " << a.value.dump();
  return a.value;
}

Json Harness::err(std::string name, Json args) {
  Answer a = call(name, std::move(args));
  EXPECT_FALSE(a.ok) << name << " succeeded: " << a.value.dump();
  return a.value;
}

// Pipes hold a limited amount, so one thread feeds the input and another drains the output while
// this one serves; done in turn, a long input or answer would block. Returns the lines written,
// answers and events together, in the order they came out.
std::vector<std::string> Harness::bridge(const std::vector<std::string>& lines) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
  platform::LineWriter writer(out[1]);
  {
    std::lock_guard lock(events_mutex_);
    bridge_events_ = [&writer](std::string_view e, const Json& p) { writer.event(e, p); };
  }
  std::thread feed([&] {
    for (const auto& line : lines) {
      std::string l = line + "\n";
      // A write may take only part of a line: if 4 of 10 bytes go through, the next round sends
      // the other 6.
      for (size_t done = 0; done < l.size();) {
        ssize_t n = ::write(in[1], l.data() + done, l.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
    }
    ::close(in[1]);
  });
  std::string output;
  std::thread drain([&] {
    char buf[65536];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) output.append(buf, static_cast<size_t>(n));
  });
  platform::serve_json_lines(in[0], writer, dispatcher_.bridge_invoke());
  feed.join();
  {
    // record calls the writer under this same lock, so taking it waits for an event still being
    // written, and later events no longer reach a writer that ends with this call.
    std::lock_guard lock(events_mutex_);
    bridge_events_ = nullptr;
  }
  ::close(out[1]);
  // drain reads until the end of the output, which comes only after out[1] is closed above;
  // joining before that close would wait forever.
  drain.join();
  ::close(in[0]);
  ::close(out[0]);
  std::vector<std::string> written;
  size_t start = 0;
  // For "a\nb\n" the newlines at 1 and 3 give "a" and "b". Text after the last newline is left
  // out.
  for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    if (start == 0 && end + 1 == output.size()) {
      // One line (a long list's answer, say): kept, not copied.
      output.resize(end);
      written.push_back(std::move(output));
      break;
    }
    written.push_back(output.substr(start, end - start));
  }
  return written;
}

std::vector<Emitted> Harness::events() {
  std::lock_guard lock(events_mutex_);
  return events_;
}

std::vector<Emitted> Harness::take_events() {
  std::lock_guard lock(events_mutex_);
  return std::exchange(events_, {});
}

// `after_id` itself is excluded, so a test can take last_log_id() before an action and pass it
// here to get just the rows that followed.
std::vector<LogRow> read_log_rows(db::Connection& c, int64_t after_id) {
  std::vector<LogRow> rows;
  auto st = c.prepare(
      "SELECT ts, table_name, row_id, op, field, old_value, new_value, source FROM events WHERE id > ?1 "
      "ORDER BY id");
  st.bind(1, after_id);
  while (st.step())
    rows.push_back({st.get_text(0), st.get_text(1), st.get_text(2), st.get_text(3), st.get_opt_text(4),
                    st.get_opt_text(5), st.get_opt_text(6), st.get_text(7)});
  return rows;
}

std::vector<LogRow> Harness::log_rows(int64_t after_id) {
  return state::with_conn(states_.app, [&](db::Connection& c) { return read_log_rows(c, after_id); });
}

int64_t Harness::last_log_id() {
  // An empty log gives 0 instead of NULL, which still works as a starting point for log_rows.
  return state::with_conn(states_.app,
                          [](db::Connection& c) { return c.query_int("SELECT COALESCE(MAX(id), 0) FROM events"); });
}

std::optional<std::string> Harness::meta(std::string_view key) {
  return state::with_conn(
      states_.app, [&](db::Connection& c) { return c.query_opt_text("SELECT value FROM meta WHERE key = ?1", key); });
}

std::string Harness::open_seeded(const std::string& name) {
  const std::string path = file(name);
  write_file_bytes(path, seeded_project_bytes());
  state::install_project(states_.app, path, db::open_conn(path));
  return path;
}

}  // namespace mosk::testing
