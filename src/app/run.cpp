#include "app/run.h"

#include <iostream>
#include <string>

#include "util/log.h"

namespace mosk::app {

int run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--version") {
      std::cout << "mosk 0.1.0\n";
      return 0;
    }
  }
  log_line("mosk", "backend started; no shell is built yet, nothing to serve");
  return 0;
}

}  // namespace mosk::app
