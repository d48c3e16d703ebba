#pragma once
// Where the file commands meet the recent-projects list. The list is built
// in its own area (recent::record_recent_project, recent::remove_entry and
// the facts refresh); until it is on this branch these hooks do nothing, and
// the file commands keep working without a list. Every hook swallows its
// failures: the list is a convenience and never fails a file command.
#include <filesystem>
#include <optional>
#include <string>

#include "app/states.h"

namespace mosk::commands::recent_hook {

// A file was opened, created or saved under a new name: put it first.
// To become recent::record_recent_project(config_dir, path, name, thumb).
void record_opened(const std::filesystem::path& config_dir, const std::string& path,
                   const std::string& project_name, const std::optional<std::string>& cover_thumb) noexcept;

// Refresh the facts of the entry of `path` from the open project (under the
// AppState lock). Called after install and before close.
void refresh_facts(app::AppState& state, const std::filesystem::path& config_dir, const std::string& path) noexcept;

// No file was found at `path`: drop it from the list.
// To become recent::remove_entry(config_dir, path).
void forget_missing(const std::filesystem::path& config_dir, const std::string& path) noexcept;

}  // namespace mosk::commands::recent_hook
