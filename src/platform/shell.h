#pragma once
// The one seam between the backend and everything windowed. The headless
// implementation has no real windows; a GUI shell implements the same.
// Only what the backend uses so far is declared.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/value.h"
#include "platform/desktop_entry.h"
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
  bool operator==(const WindowMetrics&) const = default;
};

// The work area of a monitor (the monitor minus task bars), physical pixels.
struct MonitorArea {
  double scale_factor = 1.0;
  int32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
  bool operator==(const MonitorArea&) const = default;
};

// A window the interface asks for. Sizes and positions are in logical
// pixels; the shell turns them into the window system's own.
struct WindowSpec {
  std::string label;  // one of kWindowLabels
  std::string title;
  std::string page = "/index.html";  // path of the entry page in the asset table
  std::pair<double, double> inner_size{800, 600};
  std::optional<std::pair<double, double>> min_inner_size;
  // Top-left corner of the outer frame; none: the shell centres the window.
  std::optional<std::pair<double, double>> position;
  // The window it stays above and with; none: a window of its own.
  std::optional<std::string> owner;
  bool decorations = true;
  bool resizable = true;
  // Files dragged onto the window are reported to the window-event listener
  // (DragDropEvent) instead of reaching the page as HTML drag events.
  bool file_drops = true;
  bool visible = true;
  bool maximized = false;
  bool operator==(const WindowSpec&) const = default;
};

// create_window could not give the window the owner it asked for (the owner
// is not open, or the window system refused). Nothing was created: the
// caller may create it again without an owner.
class WindowOwnerRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A filter of a file dialog: "PDF" with {"pdf"}.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
  bool operator==(const FileFilter&) const = default;
};
// The desktop's save dialog as the interface asks for it.
struct SaveDialog {
  std::string title;
  std::optional<std::filesystem::path> default_path;  // a folder, a name, or both
  std::vector<FileFilter> filters;
  std::optional<std::string> parent;  // the window it belongs to
  bool operator==(const SaveDialog&) const = default;
};

// An address a file dialog answers with instead of a path, on desktops that
// answer so ("file:///home/u/Export").
struct DialogUrl {
  std::string url;
  bool operator==(const DialogUrl&) const = default;
};
// The entry a file dialog answers: a file-system path or an address.
using DialogPick = std::variant<std::filesystem::path, DialogUrl>;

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

  // The window seam: the windows other than main are created through it.
  //
  // Opens a window with its page. Throws WindowOwnerRefused when the owner
  // can't be set (nothing is created then), and std::runtime_error with the
  // shell's text for every other failure: a label that is no window label or
  // is already open, a window system that refused. A shell without real
  // windows (the default) refuses every window.
  virtual void create_window(const WindowSpec& spec) {
    throw std::runtime_error("windows can't be created in this shell: " + spec.label);
  }
  // Shows an open window / gives it the keyboard focus. Throws
  // std::runtime_error with the shell's text when the window is not open or
  // the window system refused.
  virtual void show_window(std::string_view label) {
    throw std::runtime_error("window not found: " + std::string(label));
  }
  virtual void focus_window(std::string_view label) {
    throw std::runtime_error("window not found: " + std::string(label));
  }
  // The work areas of every monitor, the primary one first; empty when
  // nothing can be measured.
  virtual std::vector<MonitorArea> monitors() const { return {}; }
  // Hands the window's native system menu to the event loop, at the cursor
  // or at the window's corner. Throws std::runtime_error with the shell's
  // text when the window has no native handle or the task can't be queued.
  virtual void show_system_menu(std::string_view label, bool /*at_cursor*/) {
    throw std::runtime_error("no native window for " + std::string(label));
  }
  // Registers the program with the desktop as the handler of `scheme` for
  // the current user, as set_scheme_registration() describes it. Returns the
  // reasons of the steps that failed; without a registration (the default)
  // nothing is registered and the one reason says so.
  virtual std::vector<std::string> register_url_scheme(std::string_view scheme);
  // Set before the shell is shared with other threads.
  void set_scheme_registration(SchemeRegistration reg) { scheme_registration_ = std::move(reg); }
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

  // Dialogs.
  //
  // The desktop's folder picker, shown with no title, starting folder or
  // filter; blocks until the user answers. None when the user cancels (a
  // shell without dialogs always cancels). Throws std::runtime_error with
  // the shell's text when the dialog cannot be shown.
  virtual std::optional<DialogPick> pick_folder() { return std::nullopt; }
  // The desktop's save dialog; blocks until the user answers. None when the
  // user cancels (a shell without dialogs always cancels). Throws
  // std::runtime_error with the shell's text when it cannot be shown.
  virtual std::optional<DialogPick> pick_save_file(const SaveDialog& /*dialog*/) { return std::nullopt; }

  // The shell's own commands that only a shell with real windows answers
  // ("plugin:window|…", "plugin:dialog|…"), after the permission check:
  // the reply, or none when this shell does not answer `key`. Throws
  // std::runtime_error with the shell's text when the command fails.
  virtual std::optional<Json> answer_window_command(std::string_view /*key*/, const Json& /*args*/,
                                                    std::string_view /*window*/) {
    return std::nullopt;
  }

  // Project files dropped on the main window's page: the page posts a
  // message naming "moskDropOpen", and `handler` gets its JSON text with the
  // paths of the files dropped. Set once at setup.
  using DropOpenHandler = std::function<void(std::string_view message_json, std::span<const std::string> paths)>;
  virtual void set_drop_open_handler(DropOpenHandler /*handler*/) {}

 private:
  std::optional<SchemeRegistration> scheme_registration_;
};

// Creates the window with its owner or, when the owner is refused, on its
// own (logged); returns whether it got the owner. Other failures throw as
// create_window does.
bool create_owned_window(Shell& shell, const WindowSpec& spec);

}  // namespace mosk::platform
