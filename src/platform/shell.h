#pragma once
// The one seam between the backend and everything windowed. The headless
// implementation has no real windows; a GUI shell implements the same.
// Only what the backend uses so far is declared; dialogs, the opener and
// printing join when their commands are built.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "platform/pdf_print.h"
#include "platform/window_event.h"

namespace mosk::platform {

// The labels of the windows the interface runs in.
inline constexpr std::string_view kWindowLabels[] = {"main", "fonts", "library", "print-preview"};
bool is_window_label(std::string_view label);

// The temporary folder the environment names: the first of $TMPDIR, $TMP,
// $TEMP and $TEMPDIR that is set, else "/tmp". It is not checked: when it
// does not exist, only what needs it fails.
std::filesystem::path system_temp_dir();
// The user's own runtime folder, $XDG_RUNTIME_DIR when it holds an absolute
// path (a folder only this user can reach); none otherwise.
std::optional<std::filesystem::path> user_runtime_dir();

// What the window system reports of one window; any part may be unreadable.
// Sizes and positions are in physical pixels.
struct WindowMetrics {
  std::optional<double> scale_factor;
  std::optional<std::pair<uint32_t, uint32_t>> inner_size;
  std::optional<std::pair<int32_t, int32_t>> inner_position;
  std::optional<std::pair<int32_t, int32_t>> outer_position;
  bool maximized = false;
};

// The work area of a monitor (the monitor minus task bars), physical pixels.
struct MonitorArea {
  double scale_factor = 1.0;
  int32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Sends an event to every window. Safe from any thread; never throws.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // Whether a window with this label is open.
  virtual bool has_window(std::string_view label) const = 0;
  // The application configuration and data folder.
  virtual const std::filesystem::path& config_dir() const = 0;
  // The folder of the bundled resources.
  virtual const std::filesystem::path& resource_dir() const = 0;
  // The user's temporary folder (by default the system's).
  virtual const std::filesystem::path& temp_dir() const;
  // The user's runtime folder (by default user_runtime_dir()), or none.
  virtual const std::optional<std::filesystem::path>& runtime_dir() const;

  // Window facilities. The defaults are those of a shell without real
  // windows: nothing can be measured and requests change nothing.
  //
  // The window's metrics, or none when it is not open or has no geometry.
  virtual std::optional<WindowMetrics> window_metrics(std::string_view /*label*/) const { return std::nullopt; }
  // The work area of the monitor that holds the window, or none.
  virtual std::optional<MonitorArea> window_monitor(std::string_view /*label*/) const { return std::nullopt; }
  // Sets minimum size, inner size and outer position, in logical pixels;
  // each change is tried even when the one before failed. Failures ignored.
  virtual void place_window(std::string_view /*label*/, std::pair<double, double> /*min_size*/,
                            std::pair<double, double> /*size*/, std::pair<double, double> /*position*/) {}
  // Shows the window and gives it the focus; failures are ignored.
  virtual void show_and_focus(std::string_view /*label*/) {}
  // Hands the window's native system menu to the event loop, at the cursor
  // or at the window's corner. Throws std::runtime_error with the shell's
  // text when the window has no native handle or the task can't be queued.
  virtual void show_system_menu(std::string_view label, bool /*at_cursor*/) {
    throw std::runtime_error("no native window for " + std::string(label));
  }
  // Registers the program with the desktop as the handler of `scheme` for
  // the current user. Returns the reasons of the steps that failed.
  virtual std::vector<std::string> register_url_scheme(std::string_view /*scheme*/) {
    return {"no desktop to register with"};
  }
  // Application-menu item identifiers are passed to `handler` from now on.
  virtual void set_menu_handler(std::function<void(std::string_view item_id)> /*handler*/) {}
  // The one listener that receives the events of every window (set once at
  // start-up, before any window reports).
  virtual void set_window_event_listener(WindowEventListener listener);
  // Asks a window to close as its own close button would, so its close
  // handling runs. A window that is not open is left alone.
  virtual void request_close(std::string_view label);
  // Starts a native drag of files out of a window.
  virtual void start_drag(const DragRequest& request);
  // Hands a print job to the webview of the window `label`; the job answers
  // on its channel. Throws std::runtime_error with the shell's text when the
  // webview cannot be reached; a shell that cannot print to PDF itself (the
  // default) throws kNativePdfUnsupported.
  virtual void print_to_pdf(std::string_view label, PdfPrintJob job);
};

}  // namespace mosk::platform
