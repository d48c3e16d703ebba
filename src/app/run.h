#pragma once

namespace mosk::app {
// Builds the application from the command line and runs it until it ends.
// Returns the process exit code.
int run(int argc, char** argv);
}  // namespace mosk::app
