#include "app/setup.h"

#include "drag_out/drag_out.h"

namespace mosk::app {

// One line per area that builds a step of the setup hook.
SetupHooks setup_hooks() {
  SetupHooks hooks;
  hooks.clear_drag_out = [](AppStates&, platform::Shell& shell) {
    drag_out::clear_on_startup(drag_out::folder(shell.runtime_dir(), shell.temp_dir()));
  };
  return hooks;
}

}  // namespace mosk::app
