#pragma once
// The names of this process's threads, as the system lists them.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace mosk::testing {

inline std::vector<std::string> thread_names() {
  std::vector<std::string> out;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    out.push_back(name);
  }
  return out;
}

}  // namespace mosk::testing
