#pragma once
// The machine-wide SQLite stores beside the project files (overhead tasks,
// the product library, the PDF text cache, the cross-project search index)
// mark themselves the same way: four letters in application_id and their
// schema version in user_version. One check and one runner serve them all,
// so their refusals read alike and none of them writes to a file it refuses.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "db/migrations/migrations.h"
#include "db/sqlite.h"

namespace mosk::db {

struct SideStore {
  int32_t application_id = 0;  // e.g. "MOSO" read as a big-endian integer
  std::string_view label;      // as refusals name it: "overhead-tasks", "library"
};

// Checks the file's identity and brings its schema to steps.size(). An
// unmarked file (application_id 0) is stamped and set to version 0 first.
// Refused with AppError Invalid before anything is written:
//   another program's file: "not a Mosk LABEL DB (application_id 0xXXXXXXXX, expected 0xYYYYYYYY)";
//   a newer schema: "LABEL DB schema N is newer than this build supports (M)";
//   a negative version: "LABEL DB schema N is not a schema this build supports (0 to M)".
// Each version runs in a savepoint of its own (migrations::run_steps): a
// failing one is rolled back and thrown, the earlier ones stay.
void check_and_migrate(Connection& conn, const SideStore& store, const std::vector<migrations::Step>& steps);

// Opens the store file at `path` for a state object to keep: the folder (with
// its missing parents, 0700) and the file (0600) are made when missing, the
// connection waits up to 5 s for a busy file, check_and_migrate runs, and
// "[TAG] opened PATH (N bytes)" goes to standard error. Throws AppError (Io
// for the folder or file, Sqlite, Invalid); nothing is kept then.
Connection open_side_store(const std::filesystem::path& path, const SideStore& store,
                           const std::vector<migrations::Step>& steps, std::string_view log_tag);

// open_side_store into a state object's slot (its `mutex` held, its
// `value` filled), unless the slot already holds a connection.
template <class Slot>
void open_side_store_into(Slot& slot, const std::filesystem::path& path, const SideStore& store,
                          const std::vector<migrations::Step>& steps, std::string_view log_tag) {
  std::lock_guard lock(slot.mutex);
  if (slot.value) return;
  slot.value.emplace(open_side_store(path, store, steps, log_tag));
}

// The SQL steps 1..count from an embedded script table: version N is the one
// file named "vN_<anything>.sql". Throws std::logic_error when one is missing.
using EmbeddedFiles = std::vector<std::pair<std::string_view, std::string_view>>;
std::vector<migrations::Step> script_steps(const EmbeddedFiles& files, int count);
// The same, where a version found among `code_steps` runs that step instead
// of a script.
std::vector<migrations::Step> script_steps(const EmbeddedFiles& files, int count,
                                           const std::vector<migrations::Step>& code_steps);

}  // namespace mosk::db
