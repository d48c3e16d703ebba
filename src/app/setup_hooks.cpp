#include "app/setup.h"

namespace mosk::app {

// One line per area that builds a step of the setup hook.
SetupHooks setup_hooks() {
  SetupHooks hooks;
  return hooks;
}

}  // namespace mosk::app
