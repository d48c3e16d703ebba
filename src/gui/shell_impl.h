#pragma once
// The inside of GtkShell, shared by its source files. Everything here is
// touched on the main thread only, except where a member says otherwise.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gui/gtk_shell.h"
#include "gui/main_thread.h"

namespace mosk::gui {

struct PrintRun;  // print.cpp
struct PrintPass;  // print_plan.h

struct Window {
  GtkShell::Impl* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool file_drops = true;
  // A native file drag over a window that reports drags: the data asked for
  // at its entry or its drop is still on its way.
  enum class Awaiting { Nothing, Enter, Drop };
  Awaiting awaiting = Awaiting::Nothing;
  bool dragging = false;
  // Where the drag's first move was, for its entry (GTK gives the data of a
  // move no position).
  int enter_x = 0, enter_y = 0;
  guint leave_source = 0;
  // The files of the last drop on a page that takes drops itself, for its
  // drop-open message.
  std::vector<std::string> dropped;
  // The last button press on the page (a copy), where a drag out starts,
  // and whether it is still in progress: not yet released here, and no
  // window has been pressed since.
  GdkEvent* last_press = nullptr;
  bool pressing = false;
  // Wayland tells a client nothing of its window being minimised: whether
  // it was asked to minimise and has not been restored since (given the
  // focus again, or brought forward by us).
  bool minimise_asked = false;
  // The print under way on the view, and those waiting for it (print.cpp):
  // WebKit prints one page of a view at a time.
  std::shared_ptr<PrintRun> print_run;
  std::deque<platform::PdfPrintJob> print_queue;
  // Why the page's web process ended, until a page loads again: the view
  // has nothing to print meanwhile (WebKit's print operation would crash).
  std::optional<std::string> page_ended;
};

struct GtkShell::Impl {
  Impl(GtkShell& self, const config::AppContext& context, std::filesystem::path config_dir,
       std::filesystem::path resource_dir);
  ~Impl();

  Window* find(std::string_view label) const;
  // The open window; throws "window not found: LABEL" otherwise.
  Window& require(std::string_view label) const;
  // Hands a window event to the listener.
  void report(std::string_view label, const platform::WindowEvent& event);
  // The close request's handling, then the window goes.
  void close(std::string_view label);
  void forget(Window* w);  // the window was destroyed
  int scale(const Window& w) const;
  // Whether the window is minimised, as far as the window system tells.
  bool minimised(const Window& w) const;
  platform::WindowMetrics metrics(const Window& w) const;
  std::vector<platform::MonitorArea> monitor_areas() const;
  void create(const platform::WindowSpec& spec);

  // pages.cpp: the two schemes and the navigation rules.
  void register_schemes();
  static gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer window);
  // bridge.cpp: the page's side of the bridge.
  void attach_bridge(Window& w);
  void deliver_event(const std::string& event, const std::string& payload_json);
  // drops.cpp: native file drags.
  void attach_drops(Window& w);
  // drag_source.cpp: drags of files out of a window.
  void attach_drag_source(Window& w);
  void start_drag_out(Window& w, const platform::DragRequest& request, platform::DragEnded ended);
  // Ends the window's drag out, if one is going, and answers its request.
  void end_drag_out(Window& w, bool dropped);
  // print.cpp: printing a window's page to a PDF file.
  void limit_print_backends();
  std::optional<std::string> file_printer_name();  // none: GTK has no file printer
  // A print operation on the window's view into `path`, for one pass of a
  // print, not yet started; throws std::runtime_error with the step's text.
  WebKitPrintOperation* pdf_operation(Window& w, const std::filesystem::path& path, double width_in, double height_in,
                                      const PrintPass& pass);
  // Prints the page once the window's earlier prints are done.
  void print(Window& w, platform::PdfPrintJob job);
  void drop_prints(Window& w);  // the window goes: its prints end unanswered
  // system_menu.cpp: the window's system menu, anchored as the plan says.
  void show_system_menu(Window& w, bool at_cursor);

  GtkShell& self;
  const config::AppContext& context;
  const std::filesystem::path config_dir;
  const std::filesystem::path resource_dir;
  const std::chrono::steady_clock::time_point started;
  MainThread main;
  bool wayland = false;
  WebKitWebContext* web_context = nullptr;
  GMainLoop* loop = nullptr;
  std::optional<int> exit_code;  // set by quit()
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;

  platform::BridgeInvoke invoke;             // set before the first window
  platform::WindowEventListener listener;    // set before the first window
  platform::Shell::DropOpenHandler drop_open;
  // Dialogs open for a waiting thread: each entry fails its waiter, for when
  // the event loop ends before the user answers.
  std::map<const void*, std::function<void()>> open_dialogs;
  void abandon_dialogs();
  std::optional<std::string> file_printer;  // the file printer's (translated) name, once found
  bool silent_printer = false;              // test hook: jobs are kept and never answered
  std::vector<platform::PdfPrintJob> held_prints;
  GtkWidget* system_menu = nullptr;  // our own system menu while it is open
  std::function<void(int)> on_termination;
  std::vector<guint> signal_sources;  // the termination signals' watches

  mutable std::mutex mutex;  // for the members below, read from any thread
  std::set<std::string, std::less<>> open;                                            // REQUIRES: mutex
  std::map<std::string, std::chrono::steady_clock::duration, std::less<>> painted;  // REQUIRES: mutex
};

// Window commands and dialogs (window_commands.cpp, dialogs.cpp).
std::optional<Json> answer_window_command(GtkShell::Impl& impl, std::string_view key, const Json& args,
                                          std::string_view window);
struct FileDialog {
  enum class Kind { Open, OpenFolder, Save };
  Kind kind = Kind::Open;
  std::string title;
  std::optional<std::filesystem::path> default_path;
  std::vector<platform::FileFilter> filters;
  bool multiple = false;
  std::optional<std::string> parent;
};
// The entries picked; empty when the user cancelled.
std::vector<platform::DialogPick> run_file_dialog(GtkShell::Impl& impl, const FileDialog& dialog);
// A message box with one button; returns once it is dismissed.
void run_message_dialog(GtkShell::Impl& impl, const std::string& title, const std::string& message,
                        std::string_view kind, std::optional<std::string> parent);

// The "file://" address of an absolute path; throws std::runtime_error
// "WHAT PATH: reason" when it has none.
std::string file_uri(const std::filesystem::path& path, std::string_view what);

// The pointer of the default seat, or null.
GdkDevice* pointer_device();

// Whether the address is one of the program's own pages (on the entry
// scheme's origin).
bool own_page(std::string_view uri);
// Whether the view shows one of them.
bool shows_own_page(WebKitWebView* view);

// Text made valid UTF-8 (invalid bytes become U+FFFD), as GLib's strings need.
std::string valid_utf8(std::string text);

}  // namespace mosk::gui
