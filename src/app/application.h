#pragma once
// The assembled application behind a bridge: the shell (the headless one, or
// the windowed one start-up picked), the ten state objects, the dispatcher
// and the shell's own commands, with one entry point for every call. Every
// bridge (JSON lines, loopback HTTP, the windows' pages) sits on it.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "state/states.h"
#include "config/context.h"
#include "dispatch/dispatcher.h"
#include "dispatch/worker_pool.h"
#include "platform/bridge_call.h"
#include "platform/headless_shell.h"
#include "platform/shell_commands.h"
#include "platform/windowed_shell.h"

namespace mosk::app {

class Application {
 public:
  using EventSink = platform::HeadlessShell::EventSink;
  // Over a headless shell of its own. events: where emitted events go; exit:
  // asked to end the program with a code (after the call that asked has
  // answered).
  Application(const config::AppContext& context, std::filesystem::path config_dir,
              std::filesystem::path resource_dir, EventSink events, std::function<void(int)> exit);
  // Over the shell start-up picked, which outlives the application.
  Application(const config::AppContext& context, platform::Shell& shell, std::function<void(int)> exit);
  // Over a shell with windows, as the program runs it: a page's exit or
  // restart and a termination signal all leave the same way, with the main
  // window's size, position and maximized state saved and then the shell's
  // event loop ended. After a restart, restart_requested() tells the caller
  // to start the program again once the application and the shell are gone.
  Application(const config::AppContext& context, platform::WindowedShell& shell);
  // Ends the program's background threads that use the states first.
  ~Application();

  // Routes one call: the window label is checked, the shell's own commands
  // ("plugin:…") go through the permission table on a worker thread (an
  // update check can wait on the network for minutes: the bridge's reading
  // thread must not), every other name to the dispatcher.
  void invoke(platform::BridgeCall call, platform::BridgeAnswer answer);

  state::AppStates& states() { return states_; }
  platform::Shell& shell() { return shell_; }
  // What the shell's own commands reach; tests replace members before the
  // first call.
  platform::ShellCommandHooks& shell_hooks() { return hooks_; }
  bool restart_requested() const { return restart_; }

 private:
  Application(const config::AppContext& context, std::unique_ptr<platform::HeadlessShell> own, platform::Shell* shell,
              std::function<void(int)> exit);

  const config::AppContext& context_;
  std::unique_ptr<platform::HeadlessShell> own_shell_;
  platform::Shell& shell_;
  state::AppStates states_;
  platform::ShellCommandHooks hooks_;
  std::atomic<bool> restart_{false};
  dispatch::Dispatcher dispatcher_;  // waits for running commands before the rest goes away
  dispatch::WorkerPool shell_calls_{16};  // last: the shell's own commands finish first
};

}  // namespace mosk::app
