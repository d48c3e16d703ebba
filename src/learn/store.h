#pragma once
// The learning-progress store: "learn.db" in the application data folder,
// which records per user which lesson or tip was done, seen or unlocked.
// It keeps no connection: each command opens the file for its own call,
// creates the table when it is missing, and closes it at its end.
//
// Table `learn_progress`: `lesson_id` (the interface's identifier), `status`
// (any text the interface gives; "force_unlocked" from the unlock command)
// and `seen_at` (whole seconds since 1970 of the last write).
//
// Failures the interface receives are dispatch::TextFailure with the step's
// prefix ("open learn.db: ", "upsert: ", ...) and the database's text.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "platform/shell.h"
#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::learn {

// The progress of one lesson.
struct LearnProgress {
  std::string lesson_id;
  std::string status;
  std::optional<int64_t> seen_at;
  bool operator==(const LearnProgress&) const = default;
};
inline auto json_record(json::Tag<LearnProgress>) {
  using R = LearnProgress;
  return json::record<R>("LearnProgress", json::field("lesson_id", &R::lesson_id), json::field("status", &R::status),
                         json::field("seen_at", &R::seen_at));
}

inline constexpr std::string_view kFileName = "learn.db";
// The one status that is never stored: it deletes the row.
inline constexpr std::string_view kResetStatus = "reset";
inline constexpr std::string_view kForceUnlocked = "force_unlocked";

// "learn.db" in `data_dir`; the fresh start finds the file the same way.
std::filesystem::path db_path_in(const std::filesystem::path& data_dir);
// "learn.db" in the shell's application data folder, which is created (for
// the user alone) with its parents when missing. Fails with
// "create app_data_dir: " and the system's text.
std::filesystem::path db_path(const platform::Shell& shell);

// A connection to the file with the store's 5-second busy wait; nothing
// created. Throws db::SqliteError.
db::Connection connect(const std::filesystem::path& path);
// The file opened (created for the user alone when missing) with its table.
// Fails with "open learn.db: " or "create learn_progress table: ".
db::Connection open_db(const std::filesystem::path& path);

// Every readable row, in the order the database yields them. A row whose
// identifier or status is not text, or whose `seen_at` is not an integer or
// NULL, is left out. Fails with "prepare: " or "query: ".
std::vector<learn::LearnProgress> list_progress(db::Connection& conn);

// The write commands' bodies, run inside one transaction of the write path
// (learn::write). Each fails with its step's prefix.
void set_progress(dispatch::Write& w, std::string_view lesson_id, std::string_view status);
void force_unlock(dispatch::Write& w, const std::vector<std::string>& lesson_ids);
void reset_progress(dispatch::Write& w);

// The write path on "learn.db": opens the file, then runs body(Write&) in one
// transaction under the lock that orders this process's writers; other
// processes meet the busy wait. A database failure outside the body (the
// commit) fails with `prefix`.
void write(dispatch::Ctx& ctx, std::string_view prefix, const std::function<void(dispatch::Write&)>& body);

}  // namespace mosk::learn

// Read and written once, in learn/store.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::learn::LearnProgress)
