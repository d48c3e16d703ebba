#pragma once
// The feedback queue: the SQLite file "feedback.db" in the configuration
// folder (made for the user alone), holding what testers sent that has not
// reached the hosted backend yet. No connection is kept: each command opens
// the file for its own call and closes it at its end. The table has no
// schema version and is exactly:
//
//   feedback_queue (id TEXT PRIMARY KEY, payload_json TEXT NOT NULL,
//                   enqueued_at INTEGER NOT NULL,
//                   retries INTEGER NOT NULL DEFAULT 0)
//
// `enqueued_at` is whole seconds since 1970 (0 for earlier); `retries`
// counts the backend's permanent refusals of the item.
//
// Every connection waits up to 5 s for a lock another connection holds, so
// an insert during another command's write waits instead of failing (a
// submission whose send also fails would otherwise be lost). Writes go
// through the write path (feedback::write).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "platform/shell.h"
#include "util/expected.h"

namespace mosk::feedback {

inline constexpr std::string_view kFileName = "feedback.db";

// Logs "[feedback] MESSAGE", the tag of every line the area writes.
void log_feedback(std::string_view message);

// "feedback.db" in the shell's configuration folder, which is created (for
// the user alone) when missing; fails with "create data dir: " and the
// system's text.
Expected<std::filesystem::path> queue_db_path(const platform::Shell& shell);

// The file opened (created 0600 when missing) with the table present and the
// 5-second busy wait; fails with the database's (or the system's) text.
Expected<db::Connection> open_queue_db(const std::filesystem::path& path);

struct QueuedItem {
  std::string id;
  std::string payload_json;
  int32_t retries = 0;
  int64_t enqueued_at = 0;
};

// Every readable item, oldest `enqueued_at` first; a row whose columns do not
// read as text, text, 32-bit and 64-bit integers is left out. Fails (with the
// database's text) only when the query cannot be prepared or run.
Expected<std::vector<QueuedItem>> read_queue(db::Connection& conn);

// The write path on an open queue connection: body(Write&) in one
// transaction under the lock that orders this process's writers of the
// file. Throws db::SqliteError.
void write(dispatch::Ctx& ctx, db::Connection& conn, const std::function<void(dispatch::Write&)>& body);

// INSERT OR IGNORE of the item with `enqueued_at` = the write's time and
// `retries` 0: an id already queued keeps its text and counts as success.
void enqueue(dispatch::Write& w, std::string_view id, std::string_view payload_json);
void dequeue(dispatch::Write& w, std::string_view id);
void count_refusal(dispatch::Write& w, std::string_view id);

// The three as one call each with failures swallowed: true when done.
bool try_enqueue(dispatch::Ctx& ctx, db::Connection& conn, std::string_view id, std::string_view payload_json);
bool try_dequeue(dispatch::Ctx& ctx, db::Connection& conn, std::string_view id);
bool try_count_refusal(dispatch::Ctx& ctx, db::Connection& conn, std::string_view id);

}  // namespace mosk::feedback
