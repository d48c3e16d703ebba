#pragma once
// The main window's inner size in logical pixels (physical pixels divided by
// its scale factor), which a new auxiliary window is sized from.
#include <utility>

#include "platform/shell.h"

namespace mosk::app {

// Throws dispatch::TextFailure: "main window not found", "read main
// inner_size: window geometry not available", "read main scale_factor:
// window geometry not available".
std::pair<double, double> main_logical_size(const platform::Shell& shell);

}  // namespace mosk::app
