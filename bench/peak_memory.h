#pragma once
// The process's memory as Linux reports it, for benchmarks that give the
// peak of one call: reset_peak() just before it, status_mb("VmHWM") after.
// `process` is "self" or another process's id (a program a benchmark drives).
#include <cstring>
#include <fstream>
#include <string>

// A line of /proc/PROCESS/status in MB ("VmRSS", "VmHWM"); 0 when absent.
inline double status_mb(const char* key, const std::string& process = "self") {
  std::ifstream in("/proc/" + process + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::strlen(key) + 1)) / 1024.0;
  return 0;
}

// Forgets the peak so far, so that the next VmHWM is the work's own.
inline void reset_peak(const std::string& process = "self") { std::ofstream("/proc/" + process + "/clear_refs") << "5"; }
