#pragma once
// Ours beside its floor on a shared, busy machine: the two run alternately,
// round after round, so a slow spell of the machine falls on both; each run
// is timed in wall time and in the process's CPU time (every thread: the
// bridge and the command workers count), and the medians are compared.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace mosk::bench {

struct Cost {
  double wall_ms = 0, cpu_ms = 0;
};

struct Pairing {
  Cost ours, floor;
};

inline double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// `rounds` rounds of ours then the floor, after one warm-up round; each is
// given the round's number (-1 for the warm-up).
inline Pairing interleaved(int rounds, const std::function<void(int)>& ours, const std::function<void(int)>& floor) {
  std::vector<double> ours_wall, ours_cpu, floor_wall, floor_cpu;
  auto time = [](const std::function<void(int)>& run, int round, std::vector<double>& wall, std::vector<double>& cpu) {
    const double c0 = process_cpu_ms();
    const auto t0 = std::chrono::steady_clock::now();
    run(round);
    wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    cpu.push_back(process_cpu_ms() - c0);
  };
  ours(-1);
  floor(-1);
  for (int r = 0; r < rounds; ++r) {
    time(ours, r, ours_wall, ours_cpu);
    time(floor, r, floor_wall, floor_cpu);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  return {{median(ours_wall), median(ours_cpu)}, {median(floor_wall), median(floor_cpu)}};
}

inline void print_pairing_header() {
  std::printf("| %-44s | %9s | %9s | %6s | %9s | %9s | %6s |\n", "work", "ours cpu", "floor cpu", "ratio",
              "ours wall", "floor wall", "ratio");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(11, '-').c_str(),
              std::string(11, '-').c_str(), std::string(8, '-').c_str(), std::string(11, '-').c_str(),
              std::string(12, '-').c_str(), std::string(8, '-').c_str());
}

// One line of the table, in milliseconds.
inline void print_pairing(const char* name, const Pairing& p) {
  std::printf("| %-44s | %9.3f | %9.3f | %5.2fx | %9.3f | %10.3f | %5.2fx |\n", name, p.ours.cpu_ms, p.floor.cpu_ms,
              p.ours.cpu_ms / p.floor.cpu_ms, p.ours.wall_ms, p.floor.wall_ms, p.ours.wall_ms / p.floor.wall_ms);
  std::fflush(stdout);
}

}  // namespace mosk::bench
