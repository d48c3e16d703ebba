#include "library/user_library.h"

namespace mosk::library {

bool is_open(app::LibraryState& state) {
  std::lock_guard lock(state.user_library.mutex);
  return state.user_library.value.has_value();
}

}  // namespace mosk::library
