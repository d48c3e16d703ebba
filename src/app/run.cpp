#include "app/run.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "app/serve_http.h"
#include "app/states.h"
#include "config/context.h"
#include "dispatch/command_table.h"
#include "dispatch/dispatcher.h"
#include "dispatch/handler_tables.h"
#include "platform/headless_shell.h"
#include "platform/json_lines.h"
#include "util/log.h"

namespace mosk::app {

namespace {

constexpr std::string_view kIdentifier = "app.mosk.zozorud";

struct LaunchOptions {
  bool stdio = false;
  bool serve = false;
  int port = 0;  // of the HTTP bridge; 0: any free port
  std::optional<std::filesystem::path> config_dir;
  std::optional<std::filesystem::path> resource_dir;
  std::optional<std::string> project;  // a project file named on the command line
};

std::filesystem::path default_config_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0') return std::filesystem::path(xdg) / kIdentifier;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : ".") / ".config" / kIdentifier;
}

std::filesystem::path default_resource_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

const char kUsage[] =
    "usage: mosk [--stdio | --serve [--port N]] [--config-dir DIR] [--resource-dir DIR] [PROJECT.mosk]\n";

std::optional<int> port_number(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  int port = std::stoi(text);
  return port <= 65535 ? std::optional(port) : std::nullopt;
}

}  // namespace

int run(int argc, char** argv) {
  LaunchOptions opts;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--version") {
      std::cout << "mosk 0.1.0\n";
      return 0;
    }
    if (arg == "--stdio") {
      opts.stdio = true;
    } else if (arg == "--serve") {
      opts.serve = true;
    } else if (arg == "--port" && i + 1 < argc && port_number(argv[i + 1])) {
      opts.port = *port_number(argv[++i]);
    } else if ((arg == "--config-dir" || arg == "--resource-dir") && i + 1 < argc) {
      (arg == "--config-dir" ? opts.config_dir : opts.resource_dir) = std::filesystem::path(argv[++i]);
    } else if (!arg.starts_with("--") && !opts.project) {
      opts.project = arg;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (opts.stdio && opts.serve) {
    std::cerr << kUsage;
    return 2;
  }

  // A reader that goes away must not end the process through SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);

  const config::AppContext context = config::build_application_context_on_thread();

  // No GUI shell exists yet, so without --stdio the program serves the
  // loopback HTTP bridge.
  if (!opts.stdio) {
    return serve_http(context, ServeOptions{opts.port, opts.config_dir.value_or(default_config_dir()),
                                            opts.resource_dir.value_or(default_resource_dir()), opts.project});
  }

  platform::LineWriter out(STDOUT_FILENO);
  platform::HeadlessShell shell(opts.config_dir.value_or(default_config_dir()),
                                opts.resource_dir.value_or(default_resource_dir()),
                                [&out](std::string_view event, const Json& payload) { out.event(event, payload); });
  // The ten state objects, all empty.
  AppStates states;
  // The dispatcher; the workers are joined only after every call has answered.
  dispatch::Dispatcher dispatcher(dispatch::command_specs(), dispatch::area_handler_tables(), states, shell);
  if (opts.project) log_line("setup", "project file named on the command line: " + *opts.project);

  platform::serve_json_lines(STDIN_FILENO, out, dispatcher);
  return 0;
}

}  // namespace mosk::app
