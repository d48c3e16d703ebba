#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/context.h"
#include "platform/single_instance.h"
#include "platform/windowed_shell.h"

namespace mosk::app {
// Builds the application from the command line and runs it until it ends.
// Returns the process exit code: 101 when the application context could not
// be built (its thread could not be started, or the build failed) or the
// windowed shell could not start, after one log line saying why. `start`
// starts that thread (tests make it fail). Without --stdio or --serve, and
// with a display named in DISPLAY or WAYLAND_DISPLAY, the program opens its
// windows in the shell `windowed` makes; otherwise (or without `windowed`)
// it serves the loopback HTTP bridge.
// A page's restart of the windowed program ends it as an exit does (the main
// window's state saved, the windows, servers and stores closed) and then
// starts the same executable again in place of the process, with
// restart_command_line().
int run(int argc, char** argv, config::ThreadStarter start = ::pthread_create,
        const platform::WindowedShellFactory& windowed = nullptr);

// What the claim of the configuration folder `config_dir` by `instance`
// means for this start (a bridge never hands its work over): the exit
// status when it must end, having said why on standard error; none when it
// holds the folder and runs on.
std::optional<int> claim_the_folder(platform::SingleInstance& instance, bool bridge,
                                    const std::vector<std::string>& args, const std::string& cwd,
                                    const std::filesystem::path& config_dir);

// The command line a restart starts the program with: the program's name
// and the launch options given, each with its value, in their order; not
// the documents (project files, deep links), which reached the interface
// the first time.
std::vector<std::string> restart_command_line(int argc, char** argv);
}  // namespace mosk::app
