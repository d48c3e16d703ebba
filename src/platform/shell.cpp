#include "platform/shell.h"

namespace mosk::platform {

bool is_window_label(std::string_view label) {
  for (auto l : kWindowLabels) {
    if (l == label) return true;
  }
  return false;
}

const std::filesystem::path& Shell::temp_dir() const {
  static const std::filesystem::path dir = [] {
    std::error_code ec;
    auto d = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : d;
  }();
  return dir;
}

void Shell::set_window_event_listener(WindowEventListener) {}
void Shell::request_close(std::string_view) {}
void Shell::start_drag(const DragRequest&) {}

}  // namespace mosk::platform
