#pragma once
// The shell without windows: events go to a sink (the JSON-lines bridge
// writes them out), and the main window counts as open from the start.
// Window requests (focus, system menu) change nothing; they are logged and
// recorded so tests can see them. Tests also stand in for the windowing
// system: they open windows, report their events and read the drags asked for.
#include <filesystem>
#include <functional>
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
  // Without a registration (the default) nothing is registered and the one
  // reason says so.
  std::vector<std::string> register_url_scheme(std::string_view scheme) override;
  void set_scheme_registration(SchemeRegistration reg) { scheme_registration_ = std::move(reg); }

  // Without a printer (the default) print_to_pdf answers
  // kNativePdfUnsupported; tests set one that stands in for a webview.
  using PdfPrinter = std::function<void(std::string_view label, PdfPrintJob job)>;
  void set_pdf_printer(PdfPrinter printer) { pdf_printer_ = std::move(printer); }
  void print_to_pdf(std::string_view label, PdfPrintJob job) override;

  // The window requests so far: "show-and-focus main",
  // "system-menu main at-cursor", "system-menu fonts at-corner".
  std::vector<std::string> requests() const;

 private:
  void record(std::string request);

  std::filesystem::path config_dir_;
  std::filesystem::path resource_dir_;
  std::filesystem::path temp_dir_;
  std::optional<std::filesystem::path> runtime_dir_;
  EventSink events_;
  std::optional<SchemeRegistration> scheme_registration_;
  WindowEventListener listener_;
  PdfPrinter pdf_printer_;
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> windows_;  // REQUIRES: mutex_
  std::vector<std::string> requests_;           // REQUIRES: mutex_
  std::vector<DragRequest> drags_;              // REQUIRES: mutex_
};

}  // namespace mosk::platform
