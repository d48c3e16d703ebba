#pragma once
// The commands of "settings.json": settings_get, settings_set,
// settings_file_state. Failures are bare texts.
#include <span>

#include "dispatch/command.h"

namespace mosk::settings {

std::span<const dispatch::HandlerEntry> commands();

}  // namespace mosk::settings
