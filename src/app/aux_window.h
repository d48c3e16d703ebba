#pragma once
// What the auxiliary windows opened from the main window share: the main
// window's size the library and print-preview windows are sized from,
// building them, and showing any of them (the fonts window too) with the
// texts their open commands fail with.
#include <string_view>
#include <utility>

#include "platform/shell.h"

namespace mosk::app {

// The main window's inner size in logical pixels (physical pixels divided by
// its scale factor). Throws dispatch::TextFailure: "main window not found",
// "read main inner_size: window geometry not available", "read main
// scale_factor: window geometry not available".
std::pair<double, double> main_logical_size(const platform::Shell& shell);

// Builds the window owned by `spec.owner` or, when the owner is refused, on
// its own; any other failure is not tried again. Throws
// dispatch::TextFailure: "build parented NAME window: ...", "build NAME
// window: ...".
void build_owned(platform::Shell& shell, platform::WindowSpec spec, std::string_view name);

// Shows the window ("show NAME window: ..." on failure), then gives it the
// focus; a window shown without the focus is there all the same.
void show_and_focus(platform::Shell& shell, std::string_view label, std::string_view name);

}  // namespace mosk::app
