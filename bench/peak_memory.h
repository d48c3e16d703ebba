#pragma once
// The process's memory as Linux reports it, for benchmarks that give the
// peak of one call: reset_peak() just before it, status_mb("VmHWM") after.
#include <cstring>
#include <fstream>
#include <string>

// A line of /proc/self/status in MB ("VmRSS", "VmHWM"); 0 when absent.
inline double status_mb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::strlen(key) + 1)) / 1024.0;
  return 0;
}

// Forgets the peak so far, so that the next VmHWM is the work's own.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
