#include "app/setup.h"

#include "drag_out/drag_out.h"
#include "overhead_tasks/store.h"

namespace mosk::app {

// One line per area that builds a step of the setup hook.
SetupHooks setup_hooks() {
  SetupHooks hooks;
  hooks.open_overhead_tasks = overhead_tasks::open_at_setup;
  hooks.clear_drag_out = [](AppStates&, platform::Shell& shell) {
    drag_out::clear_on_startup(drag_out::folder(shell.temp_dir()));
  };
  return hooks;
}

}  // namespace mosk::app
