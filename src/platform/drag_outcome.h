#pragma once
// How a native drag of files out of a window ended, for the shell command
// that started it and answers only then.
#include <functional>

namespace mosk::platform {

// Dropped somewhere, or cancelled (let go where nothing took it, Escape, or
// never started). `x`, `y`: the cursor on the screen then, physical pixels.
struct DragOutcome {
  bool dropped = false;
  double x = 0;
  double y = 0;
  bool operator==(const DragOutcome&) const = default;
};

// Called once when the drag has ended, on the shell's window thread.
using DragEnded = std::function<void(const DragOutcome& outcome)>;

}  // namespace mosk::platform
