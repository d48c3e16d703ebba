#include "platform/shell.h"

namespace mosk::platform {

bool is_window_label(std::string_view label) {
  for (auto l : kWindowLabels) {
    if (l == label) return true;
  }
  return false;
}

}  // namespace mosk::platform
