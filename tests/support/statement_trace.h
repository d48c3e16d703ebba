#pragma once
// The statements a connection runs while a StatementTrace lives: each run
// of a prepared statement, as SQLite's statement trace reports it when the
// statement first steps (the statements of triggers left out), with its SQL
// text. For tests that hold a command to a number of queries whatever the
// number of rows. OnStatement uses the same report to act at one point of a
// command (a project closed between two of its steps).
#include <sqlite3.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.h"

namespace mosk::testing {

class StatementTrace {
 public:
  // Traces `conn`, which must outlive the trace.
  explicit StatementTrace(db::Connection& conn) : db_(conn.raw()) {
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementTrace::record, this);
  }
  ~StatementTrace() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  StatementTrace(const StatementTrace&) = delete;
  StatementTrace& operator=(const StatementTrace&) = delete;

  std::vector<std::string> statements() const {
    std::lock_guard lock(mutex_);
    return statements_;
  }
  // How many of the runs so far name `fragment` in their SQL text.
  size_t count_containing(std::string_view fragment) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& s : statements_)
      if (s.find(fragment) != std::string::npos) ++n;
    return n;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    statements_.clear();
  }

 private:
  static int record(unsigned, void* self, void*, void* text) {
    const std::string_view sql(static_cast<const char*>(text));
    if (sql.starts_with("--")) return 0;  // a trigger's run, inside its statement's
    auto& t = *static_cast<StatementTrace*>(self);
    std::lock_guard lock(t.mutex_);
    t.statements_.emplace_back(sql);
    return 0;
  }

  sqlite3* db_;
  mutable std::mutex mutex_;
  std::vector<std::string> statements_;
};

// Runs `action` once, on the command's own thread, when the first statement
// whose SQL text holds `fragment` starts on `conn` (before that statement
// does anything). A connection has one trace: not beside a StatementTrace.
class OnStatement {
 public:
  OnStatement(db::Connection& conn, std::string fragment, std::function<void()> action)
      : db_(conn.raw()), fragment_(std::move(fragment)), action_(std::move(action)) {
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &OnStatement::fire, this);
  }
  ~OnStatement() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  OnStatement(const OnStatement&) = delete;
  OnStatement& operator=(const OnStatement&) = delete;

  bool fired() const { return fired_; }

 private:
  static int fire(unsigned, void* self, void*, void* text) {
    auto& o = *static_cast<OnStatement*>(self);
    if (std::string_view(static_cast<const char*>(text)).find(o.fragment_) == std::string_view::npos) return 0;
    if (!o.fired_.exchange(true)) o.action_();
    return 0;
  }

  sqlite3* db_;
  std::string fragment_;
  std::function<void()> action_;
  std::atomic<bool> fired_{false};
};

}  // namespace mosk::testing
