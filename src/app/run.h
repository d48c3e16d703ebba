#pragma once
#include "config/context.h"

namespace mosk::app {
// Builds the application from the command line and runs it until it ends.
// Returns the process exit code: 101 when the application context could not
// be built (its thread could not be started, or the build failed), after one
// log line saying why. `start` starts that thread (tests make it fail).
int run(int argc, char** argv, config::ThreadStarter start = ::pthread_create);
}  // namespace mosk::app
