#pragma once
// The print preview window, "print-preview": print_preview_open hands it the
// snapshot (the document as the main window's interface wrote it) and opens
// it, or tells an open one to take the new snapshot. The window's page takes
// the snapshot with print_preview_take_snapshot. Its geometry is saved at
// its close request (window_events.cpp). Sizes are logical pixels.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/window_geometry.h"
#include "platform/shell.h"
#include "platform/window_event.h"
#include "state/states.h"

namespace mosk::app::preview_window {

inline constexpr std::string_view kLabel = "print-preview";
inline constexpr std::string_view kTitle = "Mosk Print Preview";
inline constexpr std::string_view kRefreshEvent = "print-preview:snapshot-refresh";
inline constexpr double kMinWidth = 800;
inline constexpr double kMinHeight = 600;

// The inner size a new window asks for: the saved size, else three quarters
// of the main window's (at least 800 x 600); then at least 640 x 480.
std::pair<double, double> preview_size(const PreviewGeometry& saved, double main_width, double main_height);

// print_preview_open. Stores the snapshot first (it stays stored when the
// window can't be opened), then focuses an open window after emitting the
// refresh event, or creates, shows and focuses a new one. Returns
// "print-preview". Throws dispatch::TextFailure: "main window not found",
// "read main inner_size: ...", "read main scale_factor: ...", "build
// parented preview window: ...", "build preview window: ...", "show preview
// window: ...", "focus existing preview: ...".
std::string open(state::PreviewSnapshotState& slot, platform::Shell& shell, std::string snapshot);

// The log line of the preview's ended page process: "print-preview WebView2
// ProcessFailed: kind=1 (render_process_exited), reason=crashed"; a reason
// WebKit gives without a counterpart is "unknown_reason".
std::string process_failure_text(const platform::WebProcessTerminated& ended);

}  // namespace mosk::app::preview_window
