#pragma once
// What the file system says about a project path, without opening the file.
#include <cstdint>
#include <string>
#include <variant>

namespace mosk::global_search {

struct ProbeFound {
  uint64_t size = 0;
  std::string mtime;  // UTC, RFC 3339 with +00:00 and the fraction digits the time has
  bool operator==(const ProbeFound&) const = default;
};
// The file is not there, but the place it would live in can be reached.
struct ProbeGone {
  bool operator==(const ProbeGone&) const = default;
};
// Neither the file nor the folder that comes and goes with its drive (the
// top-level folder, or a mount folder of removable media) can be reached.
struct ProbeDriveUnreachable {
  bool operator==(const ProbeDriveUnreachable&) const = default;
};
using ProjectFileProbe = std::variant<ProbeFound, ProbeGone, ProbeDriveUnreachable>;

// The path's metadata (links followed). Never fails, never opens the file.
ProjectFileProbe probe_file(const std::string& path);

}  // namespace mosk::global_search
