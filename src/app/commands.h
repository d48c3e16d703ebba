#pragma once
// Commands of the application shell itself.
#include <span>

#include "dispatch/command.h"

namespace mosk::app {

std::span<const dispatch::HandlerEntry> commands();

// The fixed text of the diagnostic command's failure.
inline constexpr std::string_view kSmokeFailureText =
    "backend crash-capture smoke test: this failure is intentional";

}  // namespace mosk::app
