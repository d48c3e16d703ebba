/*
 * Asks the file system once with stat, and classifies the path only when that call fails.
 */
#include "global_search/probe.h"

#include <sys/stat.h>

#include "project_files/project_files.h"
#include "util/time.h"

namespace mosk::global_search {

ProjectFileProbe probe_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (project_files::classify_path(path) == project_files::PathState::Unreachable) return ProbeDriveUnreachable{};
    return ProbeGone{};
  }
  // Seconds and nanoseconds become one 64-bit count: 2 s and 5 ns give 2000000005.
  const int64_t nanos = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return ProbeFound{static_cast<uint64_t>(st.st_size), format_rfc3339(Timestamp{nanos})};
}

}  // namespace mosk::global_search
