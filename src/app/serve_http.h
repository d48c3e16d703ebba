#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "app/setup.h"
#include "config/context.h"

namespace mosk::app {
struct ServeOptions {
  int port = 0;  // 0: any free port
  std::filesystem::path config_dir;
  std::filesystem::path resource_dir;
  Startup startup;
};

// Runs the application headless behind the loopback HTTP bridge: prints the
// address and the run's token on standard output, then serves until a
// window asks the process to exit. Returns the exit code.
int serve_http(const config::AppContext& context, const ServeOptions& options);
}  // namespace mosk::app
