/*
 * Opens the print preview and words the report of its ended web process. The snapshot travels
 * through a shared slot rather than with the event or the window spec, so it is stored before the
 * window is refreshed or created.
 */
#include "app/preview_window.h"

#include <algorithm>

#include "app/handover.h"
#include "app/aux_window.h"
#include "dispatch/failure.h"

namespace mosk::app::preview_window {

namespace {

constexpr std::string_view kMainLabel = "main";

}  // namespace

// Each side falls back on its own, and the 640 x 480 floor applies to saved sizes too. For a main
// window of 1000 x 1000 with nothing saved, the result is 800 x 750; a saved width of 500 becomes
// 640.
std::pair<double, double> preview_size(const PreviewGeometry& saved, double main_width, double main_height) {
  const double width = saved.width ? *saved.width : std::max(main_width * 0.75, 800.0);
  const double height = saved.height ? *saved.height : std::max(main_height * 0.75, 600.0);
  return {std::max(width, 640.0), std::max(height, 480.0)};
}

std::string open(state::PreviewSnapshotState& slot, platform::Shell& shell, std::string snapshot) {
  // Comes before anything that can throw, so the snapshot stays in the slot even if opening fails.
  store_preview_snapshot(slot, std::move(snapshot));
  if (shell.has_window(kLabel)) {
    // Sent before the focus attempt, so a focus failure doesn't hold back the refresh.
    shell.emit(kRefreshEvent, nullptr);
    try {
      shell.focus_window(kLabel);
    } catch (const std::exception& e) {
      throw dispatch::TextFailure("focus existing preview: " + std::string(e.what()));
    }
    return std::string(kLabel);
  }
  const auto [main_width, main_height] = main_logical_size(shell);

  const PreviewGeometry saved = load_geometry<AuxWindow::Preview>(shell);
  platform::WindowSpec spec;
  spec.label = std::string(kLabel);
  spec.title = std::string(kTitle);
  spec.page = "/index.html";
  spec.inner_size = preview_size(saved, main_width, main_height);
  spec.min_inner_size = std::pair(kMinWidth, kMinHeight);
  if (saved.x && saved.y) spec.position = std::pair(*saved.x, *saved.y);
  spec.owner = std::string(kMainLabel);
  build_owned(shell, std::move(spec), "preview");
  show_and_focus(shell, kLabel, "preview");
  return std::string(kLabel);
}

std::string process_failure_text(const platform::WebProcessTerminated& ended) {
  // Reasons outside these three, including an empty one, become "unknown_reason".
  const std::string_view reason = ended.reason == "crashed"                 ? "crashed"
                                  : ended.reason == "exceeded-memory-limit" ? "out_of_memory"
                                  : ended.reason == "terminated-by-api"     ? "terminated"
                                                                            : "unknown_reason";
  // The crash reports of the preview's engine failures are grouped by this
  // text, whichever engine the shell runs; WebKit's ended web process is its
  // render process.
  return "print-preview WebView2 ProcessFailed: kind=1 (render_process_exited), reason=" + std::string(reason);
}

}  // namespace mosk::app::preview_window
