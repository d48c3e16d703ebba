/*
 * Keeps unsent feedback in a SQLite file and gives the queue its reads and writes. A caller gets
 * the path from queue_db_path, which also makes the folder, then opens it with open_queue_db and
 * passes that connection to the other calls. Writes meet in write, which hands one process-wide
 * mutex to the write path. The try_ forms wrap the plain ones and turn a database failure into a
 * log line and false.
 */
#include "feedback/store.h"

#include <mutex>
#include <optional>

#include "util/files.h"
#include "util/log.h"

namespace mosk::feedback {
namespace {

namespace fs = std::filesystem;

constexpr int kBusyTimeoutMs = 5000;

constexpr std::string_view kCreateTable =
    "CREATE TABLE IF NOT EXISTS feedback_queue ("
    " id TEXT PRIMARY KEY,"
    " payload_json TEXT NOT NULL,"
    " enqueued_at INTEGER NOT NULL,"
    " retries INTEGER NOT NULL DEFAULT 0)";

std::mutex& write_mutex() {
  static std::mutex m;
  return m;
}

// Runs one write, logging and swallowing a database failure.
bool attempt(dispatch::Ctx& ctx, db::Connection& conn, std::string_view what,
             const std::function<void(dispatch::Write&)>& body) {
  // Only database errors are swallowed; another exception from the body still reaches the caller.
  try {
    write(ctx, conn, body);
    return true;
  } catch (const db::SqliteError& e) {
    log_line("feedback", std::string(what) + " failed: " + e.what());
    return false;
  }
}

}  // namespace

void log_feedback(std::string_view message) { log_line("feedback", message); }

Expected<fs::path> queue_db_path(const platform::Shell& shell) {
  const fs::path& dir = shell.config_dir();
  if (std::error_code ec = create_private_dirs(dir)) return unexpected("create data dir: " + ec.message());
  return dir / kFileName;
}

Expected<db::Connection> open_queue_db(const fs::path& path) {
  // The file is created before SQLite opens it, because SQLite would otherwise create it with its
  // default permissions.
  if (std::error_code ec = create_private_file(path)) return unexpected(ec.message());
  try {
    db::Connection conn = db::Connection::open(path.string());
    // Set before the first statement, so that creating the table also waits for a lock.
    conn.set_busy_timeout(kBusyTimeoutMs);
    conn.exec(kCreateTable);
    return conn;
  } catch (const db::SqliteError& e) {
    return unexpected(std::string(e.what()));
  }
}

Expected<std::vector<QueuedItem>> read_queue(db::Connection& conn) {
  std::vector<QueuedItem> items;
  try {
    db::Statement st =
        conn.prepare("SELECT id, payload_json, retries, enqueued_at FROM feedback_queue ORDER BY enqueued_at ASC");
    while (st.step()) {
      // SQLite columns can hold values of another type than declared, so types are checked before
      // reading. A skipped row stays in the table.
      if (st.column_type(0) != SQLITE_TEXT || st.column_type(1) != SQLITE_TEXT ||
          st.column_type(2) != SQLITE_INTEGER || st.column_type(3) != SQLITE_INTEGER)
        continue;
      const int64_t retries = st.get_int(2);
      // A count of 2147483648 would not fit the 32-bit field, so the row is skipped rather than
      // cut short.
      if (retries < INT32_MIN || retries > INT32_MAX) continue;
      items.push_back({st.get_text(0), st.get_text(1), static_cast<int32_t>(retries), st.get_int(3)});
    }
  } catch (const db::SqliteError& e) {
    // An error partway through drops the items already read, so callers never get a partial list.
    return unexpected(std::string(e.what()));
  }
  return items;
}

void write(dispatch::Ctx& ctx, db::Connection& conn, const std::function<void(dispatch::Write&)>& body) {
  dispatch::write_on(ctx, write_mutex(), [&]() -> db::Connection& { return conn; }, body);
}

void enqueue(dispatch::Write& w, std::string_view id, std::string_view payload_json) {
  // Queueing an id again also leaves its first time and its refusal count, so the item keeps its
  // place in the order.
  w.conn.execute("INSERT OR IGNORE INTO feedback_queue (id, payload_json, enqueued_at, retries) VALUES (?1, ?2, ?3, 0)",
                 id, payload_json, unix_seconds(w.time()));
}

void dequeue(dispatch::Write& w, std::string_view id) {
  // An id that is not queued deletes nothing and is no error.
  w.conn.execute("DELETE FROM feedback_queue WHERE id = ?1", id);
}

void count_refusal(dispatch::Write& w, std::string_view id) {
  // Adding inside the statement avoids a separate read, so a count made through another connection
  // is not overwritten.
  w.conn.execute("UPDATE feedback_queue SET retries = retries + 1 WHERE id = ?1", id);
}

bool try_enqueue(dispatch::Ctx& ctx, db::Connection& conn, std::string_view id, std::string_view payload_json) {
  return attempt(ctx, conn, "queue insert", [&](dispatch::Write& w) { enqueue(w, id, payload_json); });
}

bool try_dequeue(dispatch::Ctx& ctx, db::Connection& conn, std::string_view id) {
  return attempt(ctx, conn, "queue delete", [&](dispatch::Write& w) { dequeue(w, id); });
}

bool try_count_refusal(dispatch::Ctx& ctx, db::Connection& conn, std::string_view id) {
  return attempt(ctx, conn, "queue retry count", [&](dispatch::Write& w) { count_refusal(w, id); });
}

}  // namespace mosk::feedback
