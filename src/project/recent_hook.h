#pragma once
// Where the project and file commands meet the recent-projects list (an
// opened file's entry and the facts of an entry are written by
// facts/facts.h). Every hook swallows
// its failures: the list is a convenience and never fails a file command.
#include <optional>
#include <string>
#include <vector>

#include "state/states.h"
#include "platform/shell.h"
#include "util/time.h"

namespace mosk::project::recent_hook {

// The project file at `path` was renamed: show the new name.
void rename(const platform::Shell& shell, const std::string& path, const std::string& new_name) noexcept;

// The project file at `path` hides these tools now.
void set_hidden_tools(const platform::Shell& shell, const std::string& path,
                      const std::vector<std::string>& tools) noexcept;

// No file was found at `path`: drop it from the list.
void forget_missing(const platform::Shell& shell, const std::string& path) noexcept;

}  // namespace mosk::project::recent_hook
