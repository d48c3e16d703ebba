#pragma once
// The process's memory as the benchmarks report it: a line of
// /proc/self/status in MB ("VmRSS", "VmHWM"), and a reset of the peak so
// that the next VmHWM is the measured work's own.
#include <cstring>
#include <fstream>
#include <string>

namespace mosk::bench {

inline double status_mb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::strlen(key) + 1)) / 1024.0;
  return 0;
}

inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace mosk::bench
