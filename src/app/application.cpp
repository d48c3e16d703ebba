#include "app/application.h"

#include "app/main_window.h"
#include "app/window_events.h"
#include "auth/clip_poller.h"
#include "platform/opener.h"
#include "platform/windowed_shell.h"
#include "dispatch/command_table.h"
#include "app/handler_tables.h"
#include "updater/update_check.h"
#include "util/log.h"

namespace mosk::app {

Application::Application(const config::AppContext& context, std::filesystem::path config_dir,
                         std::filesystem::path resource_dir, EventSink events, std::function<void(int)> exit)
    : Application(context,
                  std::make_unique<platform::HeadlessShell>(std::move(config_dir), std::move(resource_dir),
                                                            std::move(events)),
                  nullptr, std::move(exit)) {}

Application::Application(const config::AppContext& context, platform::Shell& shell, std::function<void(int)> exit)
    : Application(context, nullptr, &shell, std::move(exit)) {}

Application::Application(const config::AppContext& context, platform::WindowedShell& shell)
    : Application(context, nullptr, &shell, nullptr) {
  // Every way out saves the main window's state first: its close request
  // does so as well, but the loop may end with the window still open.
  auto leave = [&shell](int code) {
    save_main_window_state(shell);
    shell.quit(code);
  };
  hooks_.exit = [leave](int code) {
    log_line("process", "exit requested with code " + std::to_string(code));
    leave(code);
  };
  hooks_.restart = [this, leave] {
    log_line("process", "restart requested");
    restart_ = true;
    leave(0);
  };
  shell.set_termination_handler([leave](int signal) {
    log_line("process", "ending on signal " + std::to_string(signal));
    leave(0);
  });
}

Application::Application(const config::AppContext& context, std::unique_ptr<platform::HeadlessShell> own,
                         platform::Shell* shell, std::function<void(int)> exit)
    : context_(context),
      own_shell_(std::move(own)),
      shell_(shell != nullptr ? *shell : *own_shell_),
      dispatcher_(dispatch::command_specs(), app::area_handler_tables(), states_, shell_) {
  // One listener for the events of every window.
  shell_.set_window_event_listener([this](std::string_view window, const platform::WindowEvent& event) {
    handle_window_event(states_, shell_, window, event);
  });
  hooks_.emit = [this](std::string_view event, const Json& payload) { shell_.emit(event, payload); };
  hooks_.exit = std::move(exit);
  if (dynamic_cast<platform::WindowedShell*>(&shell_) != nullptr) hooks_.shell_name = "the windowed shell";
  hooks_.start_drag = [this](const platform::DragRequest& request, platform::DragEnded ended) {
    // Only a shell with real windows can tell when a drag ends; elsewhere
    // there is nothing to drag and the drag ends at once, cancelled.
    if (auto* windowed = dynamic_cast<platform::WindowedShell*>(&shell_))
      return windowed->start_drag_until_end(request, std::move(ended));
    shell_.start_drag(request);
    ended(platform::DragOutcome{});
  };
  hooks_.window_command = [this](const platform::BridgeCall& call) {
    return shell_.answer_window_command(call.command, call.args, call.window);
  };
  hooks_.temp_dir = shell_.temp_dir();
  hooks_.open = [](const std::string& target) { log_line("opener", "no desktop to open " + target + " on"); };
  hooks_.open_url = [](const std::string& address) { platform::open_url(address); };
  hooks_.check_update = [&context]() -> std::optional<Json> {
    auto check = updater::check_for_update(config::updater_settings(context.config), context.config.identity.version,
                                           updater::current_platform());
    if (!check.available) return std::nullopt;
    return Json{{"version", check.version},
                {"currentVersion", context.config.identity.version},
                {"date", check.pub_date},
                {"body", check.notes}};
  };
}

void Application::invoke(platform::BridgeCall call, platform::BridgeAnswer answer) {
  if (!platform::is_window_label(call.window))
    return answer(false, "invalid call: unknown window label \"" + call.window + "\"");
  if (config::is_shell_command(call.command)) {
    // The shell's commands read their arguments as the call's text gave them.
    platform::restore_texts(call.args, call.attachments);
    call.attachments.clear();
    shell_calls_.submit([this, call = std::move(call), answer = std::move(answer)] {
      try {
        platform::answer_shell_command(context_, hooks_, call, answer);
      } catch (const std::exception& e) {
        answer(false, std::string(e.what()));
      }
    });
    return;
  }
  dispatcher_.invoke(std::move(call), std::move(answer));
}

Application::~Application() {
  // The loopback servers and their pairing desk reach the library and the
  // shell from threads of their own.
  states_.background.stop_all();
  auth::stop_clip_poller();
}

}  // namespace mosk::app
