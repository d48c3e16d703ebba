#pragma once
// The path a file dialog answered.
#include <filesystem>
#include <optional>

#include "platform/shell.h"

namespace mosk::platform {

// A path as it is; a "file:" URL of this machine (no host, or "localhost")
// as its percent-decoded path; none for any other URL.
std::optional<std::filesystem::path> dialog_pick_path(const DialogPick& pick);

}  // namespace mosk::platform
