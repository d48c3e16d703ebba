// Build step: writes the drag picture that a drag-out without image bytes
// carries ("drag-fallback-icon.png") into the resource folder.
#include <cstdio>
#include <exception>

#include "drag_out/drag_out.h"
#include "util/files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  try {
    mosk::write_file_atomic(argv[1], mosk::drag_out::builtin_fallback_icon());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "drag_icon: %s\n", e.what());
    return 1;
  }
  return 0;
}
