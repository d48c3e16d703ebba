/*
 * Keeps lesson progress in one SQLite table and turns database errors into text failures that name
 * the step. Reads go through open_db and then list_progress; changes go through write, which opens
 * its own connection and runs a body function on it. set_progress and reset_progress let
 * SqliteError escape, and write adds the prefix its caller chose. The mutex is the only state that
 * outlives a call.
 */
#include "learn/store.h"

#include <mutex>
#include <optional>
#include <string>

#include "dispatch/failure.h"
#include "util/files.h"

namespace mosk::learn {

namespace {

namespace fs = std::filesystem;

constexpr int kBusyTimeoutMs = 5000;

constexpr std::string_view kCreateTable =
    "CREATE TABLE IF NOT EXISTS learn_progress ("
    " lesson_id TEXT PRIMARY KEY,"
    " status TEXT NOT NULL DEFAULT 'locked',"
    " seen_at INTEGER)";

// Parameters ?2 and ?3 serve both branches, so a known lesson has its status and time overwritten
// and never gains a second row.
constexpr std::string_view kUpsert =
    "INSERT INTO learn_progress (lesson_id, status, seen_at) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(lesson_id) DO UPDATE SET status = ?2, seen_at = ?3";

[[noreturn]] void fail(std::string_view prefix, std::string_view text) {
  throw dispatch::TextFailure(std::string(prefix) + std::string(text));
}

// Orders this process's writers, so that concurrent commands queue here
// rather than on the file lock.
std::mutex& write_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

fs::path db_path_in(const fs::path& data_dir) { return data_dir / kFileName; }

fs::path db_path(const platform::Shell& shell) {
  const fs::path& dir = shell.config_dir();
  if (auto ec = create_private_dirs(dir)) fail("create app_data_dir: ", ec.message());
  return db_path_in(dir);
}

db::Connection connect(const fs::path& path) {
  db::Connection conn = db::Connection::open(path.string());
  conn.set_busy_timeout(kBusyTimeoutMs);
  return conn;
}

db::Connection open_db(const fs::path& path) {
  if (auto ec = create_private_file(path)) fail("open learn.db: ", ec.message());
  // The optional lets opening and table creation sit in separate try blocks, each with its own
  // prefix, while the connection outlives both.
  std::optional<db::Connection> conn;
  try {
    conn.emplace(connect(path));
  } catch (const db::SqliteError& e) {
    fail("open learn.db: ", e.what());
  }
  try {
    conn->exec(kCreateTable);
  } catch (const db::SqliteError& e) {
    fail("create learn_progress table: ", e.what());
  }
  return std::move(*conn);
}

std::vector<learn::LearnProgress> list_progress(db::Connection& conn) {
  std::optional<db::Statement> st;
  try {
    st.emplace(conn.prepare("SELECT lesson_id, status, seen_at FROM learn_progress"));
  } catch (const db::SqliteError& e) {
    fail("prepare: ", e.what());
  }
  std::vector<learn::LearnProgress> out;
  try {
    while (st->step()) {
      // Rows written by other means may hold other types; they are left out
      // rather than failing the whole list.
      if (st->column_type(0) != SQLITE_TEXT || st->column_type(1) != SQLITE_TEXT) continue;
      // NULL passes because seen_at is optional both in the table and in LearnProgress.
      const int seen_type = st->column_type(2);
      if (seen_type != SQLITE_INTEGER && seen_type != SQLITE_NULL) continue;
      out.push_back({st->get_text(0), st->get_text(1), st->get_opt_int(2)});
    }
  } catch (const db::SqliteError& e) {
    // A list cut short must not pass for the whole progress.
    fail("query: ", e.what());
  }
  return out;
}

void set_progress(dispatch::Write& w, std::string_view lesson_id, std::string_view status) {
  if (status == kResetStatus) {
    w.conn.execute("DELETE FROM learn_progress WHERE lesson_id = ?1", lesson_id);
    return;
  }
  w.conn.execute(kUpsert, lesson_id, status, unix_seconds(w.time()));
}

void force_unlock(dispatch::Write& w, const std::vector<std::string>& lesson_ids) {
  // Taken once, so the lessons of one call share the same seen_at.
  const int64_t seen_at = unix_seconds(w.time());
  for (const auto& id : lesson_ids) {
    // Caught here rather than in write so that the text names the lesson that failed; the throw
    // ends the loop and later ids are not tried.
    try {
      w.conn.execute(kUpsert, id, kForceUnlocked, seen_at);
    } catch (const db::SqliteError& e) {
      fail("force unlock " + id + ": ", e.what());
    }
  }
}

void reset_progress(dispatch::Write& w) { w.conn.exec("DELETE FROM learn_progress;"); }

void write(dispatch::Ctx& ctx, std::string_view prefix, const std::function<void(dispatch::Write&)>& body) {
  const fs::path path = db_path(ctx.shell);
  // Declared outside the lambda because the lambda returns a reference into it, which must stay
  // valid while write_on works.
  std::optional<db::Connection> conn;
  try {
    dispatch::write_on(ctx, write_mutex(), [&]() -> db::Connection& { return conn.emplace(open_db(path)); }, body);
  } catch (const db::SqliteError& e) {
    fail(prefix, e.what());
  }
}

}  // namespace mosk::learn

MOSK_JSON_RECORD_INSTANCE(mosk::learn::LearnProgress)
