// The window tests' program: `--display=xvfb` or `--display=weston` picks
// the display server this process starts for itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "gui/display_server.h"

namespace mosk::testing {
namespace {
std::unique_ptr<DisplayServer> server;
}
const DisplayServer& display_server() { return *server; }
}  // namespace mosk::testing

int main(int argc, char** argv) {
  using mosk::testing::DisplayServer;
  testing::InitGoogleTest(&argc, argv);
  DisplayServer::Kind kind = DisplayServer::Kind::Xvfb;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--display=weston") == 0) kind = DisplayServer::Kind::Weston;
    else if (std::strcmp(argv[i], "--display=xvfb") == 0) kind = DisplayServer::Kind::Xvfb;
    else {
      std::cerr << "unknown argument " << argv[i] << "\n";
      return 2;
    }
  }
  // No desktop session: no accessibility bus to look for, and GTK's own
  // settings (the file dialog's) kept in memory.
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  try {
    mosk::testing::server = std::make_unique<DisplayServer>(kind);
  } catch (const std::exception& e) {
    std::cerr << "the display server could not be started: " << e.what() << "\n";
    return 1;
  }
  int result = RUN_ALL_TESTS();
  mosk::testing::server.reset();
  return result;
}
