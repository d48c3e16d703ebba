#include "app/serve_http.h"

#include <atomic>
#include <iostream>
#include <memory>

#include "app/states.h"
#include "dispatch/command_table.h"
#include "dispatch/dispatcher.h"
#include "dispatch/handler_tables.h"
#include "platform/headless_shell.h"
#include "platform/http_bridge.h"
#include "platform/shell_commands.h"
#include "updater/update_check.h"
#include "util/log.h"

namespace mosk::app {

int serve_http(const config::AppContext& context, const ServeOptions& options) {
  std::unique_ptr<platform::HttpBridge> bridge;
  platform::HeadlessShell shell(options.config_dir, options.resource_dir,
                                [&bridge](std::string_view event, const Json& payload) {
                                  if (bridge) bridge->publish(event, payload);
                                });
  AppStates states;
  dispatch::Dispatcher dispatcher(dispatch::command_specs(), dispatch::area_handler_tables(), states, shell);

  std::atomic<int> exit_code{0};
  platform::ShellCommandHooks hooks;
  hooks.emit = [&shell](std::string_view event, const Json& payload) { shell.emit(event, payload); };
  hooks.exit = [&](int code) {
    exit_code = code;
    bridge->stop();
  };
  hooks.open = [](const std::string& target) { log_line("opener", "no desktop to open " + target + " on"); };
  hooks.check_update = [&context]() -> std::optional<Json> {
    auto check = updater::check_for_update(config::updater_settings(context.config), context.config.identity.version,
                                           updater::current_platform());
    if (!check.available) return std::nullopt;
    return Json{{"version", check.version},
                {"currentVersion", context.config.identity.version},
                {"date", check.pub_date},
                {"body", check.notes}};
  };

  bridge = std::make_unique<platform::HttpBridge>(
      context.assets,
      [&](platform::BridgeCall call, platform::BridgeAnswer answer) {
        if (!platform::is_window_label(call.window))
          return answer(false, "invalid call: unknown window label \"" + call.window + "\"");
        if (config::is_shell_command(call.command))
          return platform::answer_shell_command(context, hooks, call, answer);
        dispatcher.invoke(dispatch::Call{std::move(call.command), std::move(call.args), std::move(call.window),
                                         dispatch::Responder(std::move(answer))});
      },
      platform::new_bridge_token());
  try {
    bridge->bind(options.port);
  } catch (const std::exception& e) {
    log_line("bridge", e.what());
    return 1;
  }
  start_services(states, shell, options.startup);
  std::cout << "Mosk is serving on " << bridge->address() << " with token " << bridge->token() << std::endl;
  bridge->serve();
  if (options.startup.instance != nullptr) options.startup.instance->stop();  // its handler uses states and shell
  return exit_code;
}

}  // namespace mosk::app
