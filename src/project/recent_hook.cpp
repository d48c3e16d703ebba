/*
 * Passes a rename, a changed hidden-tools list or a vanished file on to the recent-projects store,
 * and ends every throw in a catch-all, since one escaping a noexcept function would terminate the
 * program.
 */
#include "project/recent_hook.h"

#include "recent/store.h"

namespace mosk::project::recent_hook {

void rename(const platform::Shell& shell, const std::string& path, const std::string& new_name) noexcept {
  try {
    recent::rename_entry(shell.config_dir(), path, new_name);
  } catch (...) {
  }
}

void set_hidden_tools(const platform::Shell& shell, const std::string& path,
                      const std::vector<std::string>& tools) noexcept {
  try {
    // Takes the list file's own path, where the two other hooks pass the config folder.
    recent::set_entry_hidden_tools(recent::recent_json_path(shell.config_dir()), path, tools);
  } catch (...) {
  }
}

void forget_missing(const platform::Shell& shell, const std::string& path) noexcept {
  try {
    recent::remove_entry(shell.config_dir(), path);
  } catch (...) {
  }
}

}  // namespace mosk::project::recent_hook
