#pragma once
// The setup hook: the start-up work that needs the running shell, done once
// before the first interface call is served. No step's failure stops it; a
// failure is logged (or ignored) and the next step runs.
//
// Steps whose subsystem lives in another area are hooks that the area fills
// in setup_hooks.cpp; an empty hook is skipped and named in one log line at
// start-up.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "state/states.h"
#include "platform/shell.h"
#include "platform/single_instance.h"

namespace mosk::app {

struct SetupHooks {
  using Step = std::function<void(state::AppStates&, platform::Shell&)>;
  // Each opener throws (an AppError, ideally) when its store can't be opened;
  // the state then stays empty.
  Step open_overhead_tasks;
  Step open_pdf_text_cache;
  Step open_global_search;
  // Starts the two loopback server threads; stops the program itself when a
  // thread can't be started.
  Step start_loopback_servers;
  Step open_local_inbox;  // throws like the openers
  Step spawn_clip_poller;
  Step clear_drag_out;
};

// The hooks the areas have filled.
SetupHooks setup_hooks();

// The names of the hooks that are still empty, in step order.
std::vector<std::string> absent_steps(const SetupHooks& hooks);

// The application-menu item's interface event ("file:new" -> "menu:new"),
// or none for an identifier the menu table does not hold.
std::optional<std::string_view> menu_event(std::string_view item_id);
// Sends the item's event to every window with a null payload.
void forward_menu_event(platform::Shell& shell, std::string_view item_id);

// Runs the hook's steps in order. `args` is the process's command line, the
// program path first.
void setup(state::AppStates& states, platform::Shell& shell, const SetupHooks& hooks,
           std::span<const std::string> args);

// What start-up knows of the launch.
struct Startup {
  std::vector<std::string> launch_args;  // the program path, then the documents
  bool own_config_dir = false;           // --config-dir was given
  platform::SingleInstance* instance = nullptr;
  // --library-user ID: a test seam that signs the user in to the library
  // (library::activate_user_library) once setup is done, until the account
  // area does it at sign-in; without it the program runs signed out.
  std::optional<std::string> library_user;
};

// Assembly shared by every mode: the configuration folder made (the
// user's alone) and its stale temporary files removed, the staged copies
// killed writes left beside the recent projects removed, the desktop scheme registration
// (not for an instance with a configuration folder of its own: a test or a
// tool must not claim the user's desktop scheme), the setup hook, the test
// seam's library user, then second launches served into the states and the
// shell. The caller stops the instance before the states and the shell go
// away.
void start_services(state::AppStates& states, platform::Shell& shell, const Startup& startup);

}  // namespace mosk::app
