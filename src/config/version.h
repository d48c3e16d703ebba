#pragma once
// The program's one version. The application identity, the files the
// program writes, `mosk --version` and the build's project version (CMake
// reads this line) all take it from here.
#include <string_view>

namespace mosk::config {
inline constexpr std::string_view kProgramVersion = "0.7.3";
}  // namespace mosk::config
