#pragma once
// The shell with real windows on Linux: GTK 3 windows, each showing one
// WebKitGTK webview. The pages come from the program's own scheme, which
// serves the asset table; the webview's one script-message handler carries a
// page's calls into the application, and answers and events go back on the
// main thread. Nothing here is part of the backend library: only the program
// (and its window tests) link it.
//
// Threads: GTK runs on the thread that made the shell, the main thread. Any
// thread may call the shell; from another thread the work is posted to the
// main thread and waited for, on the main thread it runs at once.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "config/context.h"
#include "platform/windowed_shell.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitPrintOperation WebKitPrintOperation;
typedef struct _GtkWidget GtkWidget;

namespace mosk::gui {

// The scheme of the program's pages and the origin every page has.
inline constexpr std::string_view kEntryScheme = "moskapp";
inline constexpr std::string_view kEntryOrigin = "moskapp://localhost";
// Local files by path, within the asset-protocol scope:
// "moskasset://localhost/<the absolute path, percent-encoded>".
inline constexpr std::string_view kAssetScheme = "moskasset";

class GtkShell : public platform::WindowedShell {
 public:
  // Opens the display (GTK's own rules: GDK_BACKEND, WAYLAND_DISPLAY,
  // DISPLAY) and sets LC_NUMERIC back to "C". Throws std::runtime_error
  // when the display can't be opened.
  GtkShell(const config::AppContext& context, std::filesystem::path config_dir, std::filesystem::path resource_dir);
  ~GtkShell() override;

  // platform::Shell
  void emit(std::string_view event, const Json& payload) override;
  bool has_window(std::string_view label) const override;
  const std::filesystem::path& config_dir() const override;
  const std::filesystem::path& resource_dir() const override;
  std::optional<platform::WindowMetrics> window_metrics(std::string_view label) const override;
  std::optional<platform::MonitorArea> window_monitor(std::string_view label) const override;
  void place_window(std::string_view label, std::pair<double, double> min_size, std::pair<double, double> size,
                    std::pair<double, double> position) override;
  void show_and_focus(std::string_view label) override;
  void create_window(const platform::WindowSpec& spec) override;
  void show_window(std::string_view label) override;
  void focus_window(std::string_view label) override;
  std::vector<platform::MonitorArea> monitors() const override;
  void set_window_event_listener(platform::WindowEventListener listener) override;
  void request_close(std::string_view label) override;
  std::optional<platform::DialogPick> pick_folder() override;
  std::optional<platform::DialogPick> pick_save_file(const platform::SaveDialog& dialog) override;
  std::optional<Json> answer_window_command(std::string_view key, const Json& args, std::string_view window) override;
  void set_drop_open_handler(DropOpenHandler handler) override;
  void show_system_menu(std::string_view label, bool at_cursor) override;
  void start_drag(const platform::DragRequest& request) override;
  // Prints the window's page with WebKit to GTK's file printer.
  void print_to_pdf(std::string_view label, platform::PdfPrintJob job) override;

  // platform::WindowedShell
  void set_invoke(platform::BridgeInvoke invoke) override;
  int run(const std::function<void()>& started) override;
  void quit(int code) override;
  void set_termination_handler(std::function<void(int signal)> handler) override;
  // A drag out begun from the window's last button press on its page.
  void start_drag_until_end(const platform::DragRequest& request, platform::DragEnded ended) override;

  // Whether the display is a Wayland one: positions can be neither set nor
  // read there.
  bool wayland() const;
  // The time from the shell's start to the first paint its page reported;
  // none until it has. Safe from any thread.
  std::optional<std::chrono::steady_clock::duration> first_paint(std::string_view label) const;
  // The window's GTK window and webview, or null; main thread only (tests).
  GtkWindow* gtk_window(std::string_view label) const;
  WebKitWebView* webview(std::string_view label) const;
  // Tests: the system menu of our own while it is open, else null (main
  // thread only); a printer that takes jobs and never answers (false again
  // drops the jobs it holds, which closes their channels).
  GtkWidget* open_system_menu() const;
  void set_silent_printer(bool silent);
  // The print operation print_to_pdf runs for a page without @page
  // margins, made but not started (main thread only; tests time it bare).
  // Throws std::runtime_error.
  WebKitPrintOperation* pdf_print_operation(std::string_view label, const std::filesystem::path& path, double width_in,
                                            double height_in);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace mosk::gui
