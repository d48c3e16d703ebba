#pragma once
// The mosk program started for a test: in a given working folder, with its
// standard error kept in a file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/child_process.h"

namespace mosk::testing {

inline std::filesystem::path mosk_binary() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "mosk";
}

// Environment changes for the program: a value sets the variable, none
// removes it.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

inline ChildProcess start_mosk(std::vector<std::string> args, const std::filesystem::path& cwd,
                               const std::filesystem::path& stderr_file, const EnvChanges& env = {}) {
  args.insert(args.begin(), mosk_binary().string());
  return ChildProcess([args, cwd, stderr_file, env]() -> int {
    for (const auto& [name, value] : env) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    if (::chdir(cwd.c_str()) != 0) return 126;
    int fd = ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) ::dup2(fd, 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    return 127;
  });
}

inline std::string read_text_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace mosk::testing
