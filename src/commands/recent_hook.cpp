#include "commands/recent_hook.h"

namespace mosk::commands::recent_hook {

// HOOK: the recent-projects list is not yet part of this build; wire these
// to the recent area's operations when it lands.

void record_opened(const std::filesystem::path&, const std::string&, const std::string&,
                   const std::optional<std::string>&) noexcept {}

void refresh_facts(app::AppState&, const std::filesystem::path&, const std::string&) noexcept {}

void forget_missing(const std::filesystem::path&, const std::string&) noexcept {}

}  // namespace mosk::commands::recent_hook
