#pragma once
// The shell's own commands ("plugin:MODULE|NAME") that the headless shell
// answers itself. Every call is first checked against the permission table for
// the calling window; the opener's calls also against its scopes.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/context.h"
#include "json/value.h"
#include "platform/drag_outcome.h"
#include "platform/http_bridge.h"
#include "platform/shell.h"
#include "platform/window_event.h"

namespace mosk::platform {

struct ShellCommandHooks {
  // Sends an event to every window.
  std::function<void(std::string_view event, const Json& payload)> emit;
  // Ends the program with this exit code, after the call has answered.
  std::function<void(int code)> exit;
  // Ends the program and starts it again, after the call has answered; none
  // where the shell can't.
  std::function<void()> restart;
  // How a refusal of a granted key that this shell does not provide names
  // the shell.
  std::string shell_name = "the headless shell";
  // Hands an admitted path to the system (the headless shell logs it).
  std::function<void(const std::string& target)> open;
  // Opens an admitted address in the browser (the shell's opener); throws
  // with the reason when it cannot.
  std::function<void(const std::string& address)> open_url;
  // Checks for an update; nullopt means "no newer version". Throws on failure.
  std::function<std::optional<Json>()> check_update;
  // Starts a native drag of files out of the calling window.
  std::function<void(const DragRequest& request, DragEnded ended)> start_drag;
  // The window and dialog commands a shell with real windows answers: the
  // reply, or none when the shell does not answer the key. Throws
  // std::runtime_error with the shell's text when the command fails.
  std::function<std::optional<Json>(const BridgeCall& call)> window_command;
  // What "$TEMP" stands for in the opener's path scope.
  std::filesystem::path temp_dir = system_temp_dir();
};

// Answers one call of a shell command. Refusals and failures are bare texts.
void answer_shell_command(const config::AppContext& context, const ShellCommandHooks& hooks, const BridgeCall& call,
                          const BridgeAnswer& answer);

}  // namespace mosk::platform
