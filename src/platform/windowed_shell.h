#pragma once
// A shell with real windows and an event loop of its own: it shows the
// program's windows with their pages and carries the calls of the pages to
// the application and its answers and events back. Start-up picks it when
// there is a display; its implementation lives outside the backend library.
#include <filesystem>
#include <functional>
#include <memory>

#include "config/context.h"
#include "platform/bridge_call.h"
#include "platform/drag_outcome.h"
#include "platform/shell.h"

namespace mosk::platform {

class WindowedShell : public Shell {
 public:
  // Every call of a page goes to `invoke`, with the label of the page's
  // window. Set before the first window is created.
  virtual void set_invoke(BridgeInvoke invoke) = 0;
  // Runs the event loop on the calling thread, the one that made the shell.
  // `started` runs on it first, before any page's call is served. Returns
  // the code given to quit(), or 0 once the last window has closed.
  virtual int run(const std::function<void()>& started) = 0;
  // Ends run() with `code`. Safe from any thread.
  virtual void quit(int code) = 0;
  // A termination signal (SIGTERM, as at a logout; SIGINT; SIGHUP) calls
  // `handler` with its number on the main thread, while the windows are
  // still open, instead of ending the process at once. The handler decides
  // how the program ends.
  virtual void set_termination_handler(std::function<void(int signal)> handler) = 0;
  // start_drag(), and `ended` learns once how the drag ended. Throws
  // std::runtime_error with the shell's text when the drag can't start
  // (`ended` is not called then).
  virtual void start_drag_until_end(const DragRequest& request, DragEnded ended) = 0;
};

// Opens the display and makes the shell, on the thread that will run it.
// Throws std::runtime_error with the window system's text when it can't.
using WindowedShellFactory = std::function<std::unique_ptr<WindowedShell>(
    const config::AppContext& context, std::filesystem::path config_dir, std::filesystem::path resource_dir)>;

}  // namespace mosk::platform
