#include "app/run.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/application.h"
#include "app/launch.h"
#include "app/main_window.h"
#include "app/serve_http.h"
#include "app/setup.h"
#include "config/context.h"
#include "config/version.h"
#include "platform/credentials.h"
#include "platform/display_env.h"
#include "platform/json_lines.h"
#include "platform/relaunch.h"
#include "platform/single_instance.h"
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
  std::optional<std::string> library_user;  // the test seam's signed-in library user
  // Everything that is not a launch option: project files and deep links.
  std::vector<std::string> documents;
  // The launch options as given, each with its value: what a restart
  // starts the program with again.
  std::vector<std::string> given;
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
    "usage: mosk [--stdio | --serve [--port N]] [--config-dir DIR] [--resource-dir DIR] [--library-user ID]"
    " [PROJECT.mosk | mosk://...]...\n";

const char kHelp[] =
    "\n"
    "With a display (DISPLAY or WAYLAND_DISPLAY) the program opens its windows;\n"
    "without one it serves the loopback HTTP bridge, as --serve does.\n"
    "\n"
    "  --stdio             serve the JSON-lines bridge on standard input/output\n"
    "  --serve             serve the HTTP bridge on 127.0.0.1; prints its address\n"
    "                      and this run's token\n"
    "  --port N            the HTTP bridge's port (default: any free port)\n"
    "  --config-dir DIR    the configuration folder (default:\n"
    "                      $XDG_CONFIG_HOME/app.mosk.zozorud); only the default\n"
    "                      folder registers this program for mosk:// links\n"
    "  --resource-dir DIR  the resource folder (default: the program's folder)\n"
    "  --library-user ID   open the product library of user ID without an account\n"
    "                      (a test seam)\n"
    "  --version           print the version\n"
    "  -h, --help          print this help\n"
    "\n"
    "Project files and mosk:// links given go to the running instance of the same\n"
    "configuration folder when there is one (a launch that cannot hand them over\n"
    "says so and ends with status 1); a bridge never hands over and ends with\n"
    "status 1 while another instance holds the folder. A folder that cannot be\n"
    "locked (a file system that refuses locks) is not run on: status 1.\n"
    "\n"
    "Environment: MOSK_LOOPBACK_PORT (the capture server's port, default 47812),\n"
    "MOSK_CLIPPER_DEV_ORIGIN, MOSK_PAIRING_WAIT_S, MOSK_CREDENTIAL_STORE=file,\n"
    "MOSK_SUPABASE_URL, MOSK_SUPABASE_ANON_KEY, MOSK_WEB_BASE,\n"
    "MOSK_CLOUD_CUTOUT_URL, MOSK_CLIP_POLL_INTERVAL_S, MOSK_CUTOUT_EP=cpu;\n"
    "the README says what each does.\n";

std::optional<int> port_number(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  int port = std::stoi(text);
  return port <= 65535 ? std::optional(port) : std::nullopt;
}

// The program with windows: the shell opens the display, the application sits
// on it, the main window opens, and the event loop runs setup first and then
// serves the pages until the last window closes or a page asks to exit.
struct WindowedEnd {
  int code = 0;
  bool restart = false;
};

WindowedEnd run_windowed(const config::AppContext& context, const platform::WindowedShellFactory& make,
                         const std::filesystem::path& config_dir, const std::filesystem::path& resource_dir,
                         const Startup& startup) {
  std::unique_ptr<platform::WindowedShell> shell;
  try {
    shell = make(context, config_dir, resource_dir);
  } catch (const std::exception& e) {
    log_line("startup", std::string("running the application failed: ") + e.what());
    return {101};
  }
  platform::WindowedShell& windows = *shell;
  Application application(context, windows);
  windows.set_invoke([&application](platform::BridgeCall call, platform::BridgeAnswer answer) {
    application.invoke(std::move(call), std::move(answer));
  });
  try {
    windows.create_window(main_window_spec(context, windows));
  } catch (const std::exception& e) {
    log_line("startup", std::string("running the application failed: ") + e.what());
    return {101};
  }
  const int code = windows.run([&] { start_services(application.states(), windows, startup); });
  if (startup.instance != nullptr) startup.instance->stop();  // its handler uses the states and the shell
  return {code, application.restart_requested()};
}

// What the command line asks for, or the exit status of a command line
// that asks for no run (--version, --help, a wrong option).
std::variant<LaunchOptions, int> parse_launch(int argc, char** argv) {
  LaunchOptions opts;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--version") {
      std::cout << "mosk " << config::kProgramVersion << "\n";
      return 0;
    }
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage << kHelp;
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
      opts.given.insert(opts.given.end(), {arg, argv[i]});
    } else if (arg == "--library-user" && i + 1 < argc) {
      opts.library_user = argv[++i];
      opts.given.insert(opts.given.end(), {arg, argv[i]});
    } else if (!arg.starts_with("--")) {
      opts.documents.push_back(arg);
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (opts.stdio && opts.serve) {
    std::cerr << kUsage;
    return 2;
  }

  return opts;
}

}  // namespace

std::optional<int> claim_the_folder(platform::SingleInstance& instance, bool bridge,
                                    const std::vector<std::string>& args, const std::string& cwd,
                                    const std::filesystem::path& config_dir) {
  using Outcome = platform::SingleInstance::Outcome;
  switch (bridge ? instance.claim_without_handover() : instance.claim(args, cwd)) {
    case Outcome::Held:
      std::cerr << "mosk: another instance holds the configuration folder " << config_dir.string();
      if (!bridge) std::cerr << " and could not be handed the arguments (" << instance.failure() << ")";
      std::cerr << "; give this one a folder of its own with --config-dir DIR\n";
      return 1;
    case Outcome::Forwarded:
      log_line("single-instance", "handed the arguments to the running instance");
      return 0;
    case Outcome::Unavailable:
      // Running without the lock, two instances could share the folder's
      // stores.
      std::cerr << "mosk: the configuration folder " << config_dir.string()
                << " cannot be held for one instance (" << instance.failure()
                << "); give this one a folder on a file system that takes locks with --config-dir DIR\n";
      return 1;
    case Outcome::Primary:
      if (!instance.failure().empty())
        log_line("single-instance", "second launches cannot be handed to this instance: " + instance.failure());
      break;
  }
  return std::nullopt;
}

std::vector<std::string> restart_command_line(int argc, char** argv) {
  std::vector<std::string> line{argc > 0 ? argv[0] : "mosk"};
  auto parsed = parse_launch(argc, argv);
  if (const auto* opts = std::get_if<LaunchOptions>(&parsed)) line.insert(line.end(), opts->given.begin(), opts->given.end());
  return line;
}

int run(int argc, char** argv, config::ThreadStarter start, const platform::WindowedShellFactory& windowed) {
  auto parsed = parse_launch(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  LaunchOptions& opts = std::get<LaunchOptions>(parsed);

  // A restart replaced this process in place: what the run before it
  // started is ours to wait for.
  platform::reap_earlier_children();
  // A reader that goes away must not end the process through SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);

  // What a second launch hands over and the setup hook scans: the program
  // path and the documents; launch options are not part of it.
  std::vector<std::string> launch_args{argc > 0 ? argv[0] : "mosk"};
  launch_args.insert(launch_args.end(), opts.documents.begin(), opts.documents.end());

  std::filesystem::path config_dir = opts.config_dir.value_or(default_config_dir());
  std::error_code cwd_error;
  auto cwd = std::filesystem::current_path(cwd_error);
  platform::SingleInstance instance(config_dir);
  // A bridge never hands over: the calls piped to it would be lost.
  const bool bridge = opts.stdio || opts.serve;
  if (auto ended = claim_the_folder(instance, bridge, launch_args, cwd_error ? std::string() : cwd.string(), config_dir))
    return *ended;

  // Chosen once, before any command can reach it.
  platform::install_credentials(platform::credential_store_from_environment(config_dir));

  std::optional<config::AppContext> built;
  try {
    built.emplace(config::build_application_context_on_thread(start));
  } catch (const config::ContextFailure& e) {
    log_line("startup", e.what());
    return 101;
  }
  const config::AppContext& context = *built;
  Startup startup{launch_args, opts.config_dir.has_value(), &instance, opts.library_user};

  const std::filesystem::path resource_dir = opts.resource_dir.value_or(default_resource_dir());
  if (!opts.stdio && !opts.serve && windowed && platform::named_display()) {
    // The restart's command line is made now: nothing is allocated once the
    // windows and the stores are gone.
    const platform::Relaunch relaunch(restart_command_line(argc, argv));
    const WindowedEnd end = run_windowed(context, windowed, config_dir, resource_dir, startup);
    if (!end.restart) return end.code;
    // The windows, the servers and the stores are closed and the instance
    // has let go of the configuration folder: the program starts again with
    // the same launch options; the documents it was given went to the
    // interface the first time and are not handed over again.
    log_line("process", "starting again");
    log_line("process", relaunch.exec());
    return 1;
  }

  // Without a display (or asked to) the program serves the loopback HTTP
  // bridge, unless it was asked for the JSON-lines bridge.
  if (!opts.stdio) {
    return serve_http(context, ServeOptions{opts.port, config_dir, resource_dir, startup});
  }

  platform::LineWriter out(STDOUT_FILENO);
  Application application(
      context, config_dir, resource_dir,
      [&out](std::string_view event, const Json& payload) { out.event(event, payload); },
      [](int code) {
        // The answer is already written; standard input cannot be
        // interrupted, so the process ends here.
        log_line("process", "exit requested with code " + std::to_string(code));
        std::_Exit(code);
      });
  start_services(application.states(), application.shell(), startup);

  platform::serve_json_lines(STDIN_FILENO, out, [&application](platform::BridgeCall call, platform::BridgeAnswer answer) {
    application.invoke(std::move(call), std::move(answer));
  });
  instance.stop();  // its handler uses the states and the shell
  return 0;
}

}  // namespace mosk::app
