#pragma once
// The shell without windows: events go to a sink (the JSON-lines bridge
// writes them out), and the main window counts as open from the start.
// Window requests (creating, showing, focusing, placing, the system menu)
// change nothing on a screen; they are logged and recorded so tests can see
// them. Tests also stand in for the windowing
// system: they open windows, report their events and read the drags asked for.
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop_entry.h"
#include "platform/shell.h"

namespace mosk::platform {

class HeadlessShell : public Shell {
 public:
  using EventSink = std::function<void(std::string_view event, const Json& payload)>;
  // The temporary and runtime folders are the system's until set_temp_dir()
  // and set_runtime_dir() are called.
  HeadlessShell(std::filesystem::path config_dir, std::filesystem::path resource_dir, EventSink events);

  void emit(std::string_view event, const Json& payload) override;
  bool has_window(std::string_view label) const override;
  const std::filesystem::path& config_dir() const override { return config_dir_; }
  const std::filesystem::path& resource_dir() const override { return resource_dir_; }
  const std::filesystem::path& temp_dir() const override { return temp_dir_; }
  const std::optional<std::filesystem::path>& runtime_dir() const override { return runtime_dir_; }
  void set_window_event_listener(WindowEventListener listener) override;
  // Reports the close request to the listener, then closes the window.
  void request_close(std::string_view label) override;
  // Nothing to drag from: the request is recorded.
  void start_drag(const DragRequest& request) override;

  // Set before the shell is shared with other threads.
  void set_temp_dir(std::filesystem::path dir) { temp_dir_ = std::move(dir); }
  void set_runtime_dir(std::optional<std::filesystem::path> dir) { runtime_dir_ = std::move(dir); }

  // The windowing system's side.
  void open_window(std::string_view label);
  // Reports an event of a window to the listener, on the calling thread.
  // Callers report one event at a time, as a window thread would.
  void report(std::string_view label, const WindowEvent& event);
  std::vector<DragRequest> drag_requests() const;

  void show_and_focus(std::string_view label) override;
  void show_system_menu(std::string_view label, bool at_cursor) override;

  // The window seam. A created window is open at once; it measures as its
  // spec says at scale 1 (no position when centred) until the test sets its
  // metrics. Requests are recorded:
  //   "create-window fonts 900x680 min 720x560 centred owner main"
  //   "create-window library 1000x700 at -200,100 undecorated fixed-size no-file-drops hidden maximized"
  //   "show-window fonts", "focus-window fonts"
  //   "place-window main min 960x600 size 1280x800 at 0,0"
  void create_window(const WindowSpec& spec) override;
  void show_window(std::string_view label) override;
  void focus_window(std::string_view label) override;
  std::vector<MonitorArea> monitors() const override;
  std::optional<WindowMetrics> window_metrics(std::string_view label) const override;
  // The monitor whose work area holds the window's position, else the first.
  std::optional<MonitorArea> window_monitor(std::string_view label) const override;
  void place_window(std::string_view label, std::pair<double, double> min_size, std::pair<double, double> size,
                    std::pair<double, double> position) override;
  // Every spec created so far, in order.
  std::vector<WindowSpec> created_windows() const;

  // Tests stand in for the window system. What a window measures (none: it
  // can't be measured; the main window starts so), the monitors' work areas
  // (none at first), and a failure with the shell's text for every later
  // request of one kind, "create-window", "owner" (create_window throws
  // WindowOwnerRefused), "show-window" or "focus-window"; none clears it.
  void set_window_metrics(std::string_view label, std::optional<WindowMetrics> metrics);
  void set_monitors(std::vector<MonitorArea> monitors);
  void set_failure(std::string kind, std::optional<std::string> text);

  // Without a printer (the default) print_to_pdf answers
  // kNativePdfUnsupported; tests set one that stands in for a webview.
  using PdfPrinter = std::function<void(std::string_view label, PdfPrintJob job)>;
  void set_pdf_printer(PdfPrinter printer) { pdf_printer_ = std::move(printer); }
  void print_to_pdf(std::string_view label, PdfPrintJob job) override;
  // No dialog to show: the folder picker answers what `answer` gives (it may
  // throw, as a failing dialog would); without one it cancels.
  using FolderPicker = std::function<std::optional<DialogPick>()>;
  void set_folder_picker(FolderPicker answer);
  std::optional<DialogPick> pick_folder() override;
  // The save dialog likewise answers what `answer` gives; without one it cancels.
  using SavePicker = std::function<std::optional<DialogPick>(const SaveDialog& dialog)>;
  void set_save_picker(SavePicker answer);
  std::optional<DialogPick> pick_save_file(const SaveDialog& dialog) override;

  // The window requests so far: "show-and-focus main",
  // "system-menu main at-cursor", "system-menu fonts at-corner", and those
  // of the window seam above.
  std::vector<std::string> requests() const;

 private:
  void record(std::string request);

  std::filesystem::path config_dir_;
  std::filesystem::path resource_dir_;
  std::filesystem::path temp_dir_;
  std::optional<std::filesystem::path> runtime_dir_;
  EventSink events_;
  std::optional<std::string> failure(std::string_view kind) const;  // REQUIRES: mutex_

  FolderPicker folder_picker_;  // REQUIRES: mutex_
  SavePicker save_picker_;      // REQUIRES: mutex_
  WindowEventListener listener_;
  PdfPrinter pdf_printer_;
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> windows_;  // REQUIRES: mutex_
  std::vector<std::string> requests_;           // REQUIRES: mutex_
  std::vector<DragRequest> drags_;              // REQUIRES: mutex_
  std::map<std::string, std::optional<WindowMetrics>, std::less<>> metrics_;  // REQUIRES: mutex_
  std::vector<MonitorArea> monitors_;                                         // REQUIRES: mutex_
  std::map<std::string, std::string, std::less<>> failures_;                  // REQUIRES: mutex_
  std::vector<WindowSpec> created_;                                           // REQUIRES: mutex_
};

}  // namespace mosk::platform
