#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mosk::config {
// A semantic version "MAJOR.MINOR.PATCH[-PRE][+BUILD]". Numeric parts have no
// leading zeros; pre-release identifiers are dot-separated.
struct SemVer {
  unsigned long long major = 0;
  unsigned long long minor = 0;
  unsigned long long patch = 0;
  std::vector<std::string> pre;    // empty: a release
  std::vector<std::string> build;  // ignored by ordering

  std::string to_string() const;
};

// nullopt for anything that is not a semantic version. A leading "v" is not
// accepted.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence order: <0 when a comes before b, 0 when equal, >0 after.
// Build metadata does not take part; a pre-release comes before its release.
int compare(const SemVer& a, const SemVer& b);
}  // namespace mosk::config
