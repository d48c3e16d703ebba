#pragma once
// The recent-projects list: "recent.json" in the application configuration
// folder, newest first, one entry per project path (compared as exact text),
// no length limit. Nothing is cached: every operation reads the whole file,
// and every change rewrites it whole through a temporary file and a rename.
// Each read-change-write cycle holds one process-wide lock, so concurrent
// callers never lose each other's changes.
//
// Reading: a missing file, a blank one, or one that is not a JSON list of
// entries gives an empty list; in a list that does not read whole, each entry
// is read alone, a fact of it that does not read is dropped, and an entry
// whose path, name or opening time does not read is dropped. Only a file that
// cannot be read as UTF-8 text fails (AppError Io). Before a cycle replaces a
// file that did not read whole, a copy of it is kept beside it
// ("recent.json.unreadable-<millis>"; one that cannot be made is logged and
// the cycle goes on). Writing: a fact that would not read
// back (a total written as null) is dropped, so the file written always reads.
//
// The functions taking the configuration folder find the file in it
// (created when missing) and fail with AppError
// Invalid "cannot resolve app config dir: ..." when that fails. Writes fail
// with AppError Io.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/recent_entry.h"
#include "util/time.h"

namespace mosk::recent {

using records::RecentEntry;

inline constexpr std::string_view kFileName = "recent.json";

// ---- for the file commands -------------------------------------------------

// Puts a fresh entry for `path` first: `project_name`, opened_at = now,
// `cover_thumb` (a "data:image/jpeg;base64," text or none), no facts. An
// entry of the same path is replaced; its opened_at becomes the new entry's
// previous_opened_at. Call after a project file was opened, created, saved
// under a new name or created from a template. Never fails: a failure is
// dropped, as the list is a convenience.
// `fill`, when given, adds what else the entry carries before it is stored.
void record_recent_project(const std::filesystem::path& config_dir, const std::string& path,
                           const std::string& project_name, std::optional<std::string> cover_thumb,
                           const Clock& clock = system_now,
                           const std::function<void(RecentEntry&)>& fill = {}) noexcept;

// Drops every entry of `path`; writes only when one was dropped. file_open
// calls it for a path where no file is found (ignoring its failure).
void remove_entry(const std::filesystem::path& config_dir, std::string_view path);

// Changes the first entry of `project_path` in one locked cycle: `change` is
// called on it, and the file is rewritten when the entry then differs. No
// entry of that path: nothing is called or written. Returns whether it wrote.
// The facts refresh writes its facts through this.
bool update_entry(const std::filesystem::path& recent_path, std::string_view project_path,
                  const std::function<void(RecentEntry&)>& change);

// ---- the list --------------------------------------------------------------

// The configuration folder joined with "recent.json".
std::filesystem::path recent_json_path(const std::filesystem::path& config_dir);

std::vector<RecentEntry> load_entries(const std::filesystem::path& recent_path);
// Writes the whole file (pretty, two spaces, no final line end).
void save_entries(const std::filesystem::path& recent_path, const std::vector<RecentEntry>& entries);

std::vector<RecentEntry> list_entries(const std::filesystem::path& config_dir);

// Puts `entry` first, replacing the entry of its path (whose opened_at becomes
// its previous_opened_at); entries from the eleventh on lose their cover.
void push_entry(const std::filesystem::path& config_dir, RecentEntry entry);

// Sets project_name of the first entry of `project_path`.
void rename_entry(const std::filesystem::path& config_dir, std::string_view project_path,
                  const std::string& new_name);

// Replaces hidden_tools of the first entry of `project_path`, as given;
// writes nothing when the list is the same.
void set_entry_hidden_tools(const std::filesystem::path& recent_path, std::string_view project_path,
                            const std::vector<std::string>& tools);

// Lists `entry` below all others: its opened_at becomes 60 seconds before the
// earliest opened_at that reads as an RFC 3339 time (now when none does), any
// entry of its path is dropped, and it is appended.
void append_as_oldest(const std::filesystem::path& recent_path, RecentEntry entry,
                      const Clock& clock = system_now);

// The first entry, newest first, whose path ends in the file name `name`
// (exactly; "/" and "\" both separate) and whose file has `size` bytes now.
// None for no match, and when the list cannot be read.
std::optional<std::string> resolve_dropped(const std::filesystem::path& config_dir, std::string_view name,
                                           uint64_t size);

// Deletes "recent.json" when it exists.
void clear(const std::filesystem::path& config_dir);

// Held by every cycle above; an area that copies or replaces "recent.json"
// as a whole (the fresh-start backup) takes it too.
std::mutex& file_mutex();

}  // namespace mosk::recent
