#pragma once
// Bringing the example copies of the recent-projects list up to date: an
// untouched copy of an older example is replaced in place (keeping its path
// and file_id); a changed one is reported as having a newer example.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "util/time.h"

namespace mosk::example_project {

struct ExampleRefreshReport {
  std::vector<std::string> refreshed;
  std::vector<std::string> newer_available;
};

// The installed example file of a language, or none.
using ExampleLookup = std::function<std::optional<std::filesystem::path>(std::string_view lang)>;

// Two spellings of one file: equal as text, component by component, after
// resolving links and relative parts, or the same file on disk.
bool same_file(const std::string& a, const std::string& b);

// Walks the example entries of the list at `recent_path` in stored order,
// leaving out the file `leave_out` names (under any spelling). A failure with
// one copy is logged ("example refresh skipped PATH: TEXT") and the walk goes
// on. `newer_available` is empty when any copy was current or refreshed.
// A replaced copy's facts are stamped with `clock`. Throws what loading the
// list throws.
ExampleRefreshReport refresh_all(const std::filesystem::path& recent_path, const ExampleLookup& lookup,
                                 const std::optional<std::string>& leave_out, const Clock& clock = system_now);

// After a copy was made or replaced: opens it as a project (identity check
// and migration) and refreshes the facts of its recent entry as of `now`.
// Every failure is ignored.
void refresh_copy_entry(const std::filesystem::path& recent_path, const std::string& path, Timestamp now) noexcept;

}  // namespace mosk::example_project
