#pragma once
// Events a window reports to the backend's one window-event listener: a close
// request, a drag of files entering, moving over, being dropped on or
// leaving the window, or the end of the process behind its page.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mosk::platform {

struct CloseRequested {};

struct DragDropEvent {
  enum class Kind { Enter, Over, Drop, Leave };
  Kind kind = Kind::Leave;
  // Enter and Drop: the dragged files, in the order the drag source lists them.
  std::vector<std::filesystem::path> paths;
  // Cursor position in physical pixels from the top-left of the web content
  // (not for Leave).
  double x = 0;
  double y = 0;
};

// The process that ran the window's page ended; the window shows nothing
// until its page is loaded again. `reason`: "crashed",
// "exceeded-memory-limit" or "terminated-by-api".
struct WebProcessTerminated {
  std::string reason;
};

using WindowEvent = std::variant<CloseRequested, DragDropEvent, WebProcessTerminated>;

// Called with the label of the reporting window. Events are delivered one at
// a time, on the shell's window thread.
using WindowEventListener = std::function<void(std::string_view window, const WindowEvent& event)>;

// A native drag of files out of a window, as the interface asks the shell to
// start it.
struct DragRequest {
  std::string window;  // label of the window the drag starts from
  std::vector<std::filesystem::path> items;  // the dragged files
  std::filesystem::path image;               // the picture shown under the cursor
};

}  // namespace mosk::platform
