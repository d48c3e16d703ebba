/*
 * Decides whether a local file lies within a list of path patterns. The requested path is made
 * canonical and split into names; each pattern is expanded to a list of names in the same way, and
 * the two lists are matched name by name. The first match allows the path, and an error or an
 * unknown pattern form counts as no match.
 */
#include "config/asset_scope.h"

#include <optional>
#include <system_error>

#include "config/glob.h"

namespace mosk::config {
namespace {

std::vector<std::string> components(const std::filesystem::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p.relative_path()) {
    std::string s = part.string();
    if (!s.empty() && s != ".") out.push_back(std::move(s));
  }
  return out;
}

bool match_parts(const std::vector<std::string>& pattern, size_t pi, const std::vector<std::string>& path,
                 size_t ti) {
  if (pi == pattern.size()) return ti == path.size();
  if (pattern[pi] == "**") {
    for (size_t skip = ti; skip <= path.size(); ++skip)
      if (match_parts(pattern, pi + 1, path, skip)) return true;
    return false;
  }
  return ti < path.size() && glob_match(pattern[pi], path[ti]) && match_parts(pattern, pi + 1, path, ti + 1);
}

// The pattern's components with its leading variable replaced by the
// canonical folder; nullopt for a pattern of an unknown form.
std::optional<std::vector<std::string>> expand(std::string_view pattern, const AssetRoots& roots) {
  std::filesystem::path base;
  std::string_view rest = pattern;
  auto take = [&](std::string_view var, const std::filesystem::path& dir) {
    if (rest.substr(0, var.size()) != var) return false;
    // The variable must end at a slash or at the end of the pattern, so "$APPDATAX/a" is not taken
    // for "$APPDATA".
    if (rest.size() > var.size() && rest[var.size()] != '/') return false;
    if (dir.empty()) return false;
    std::error_code ec;
    // The path is canonical too, so a root reached through a symbolic link still compares equal.
    base = std::filesystem::weakly_canonical(dir, ec);
    if (ec) return false;
    rest.remove_prefix(var.size());
    return true;
  };
  if (!take("$RESOURCE", roots.resource_dir) && !take("$APPDATA", roots.app_data_dir)) {
    if (rest.substr(0, 3) != "**/") return std::nullopt;
    // The "**" stays in rest, so the pattern can match at any depth below the root.
    base = "/";
  }
  std::vector<std::string> out = components(base);
  size_t start = 0;
  while (start <= rest.size()) {
    size_t slash = rest.find('/', start);
    std::string_view part = rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!part.empty()) out.emplace_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

}  // namespace

bool asset_path_allowed(const std::vector<std::string>& patterns, std::string_view path, const AssetRoots& roots) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  std::filesystem::path raw{std::string(path)};
  if (!raw.is_absolute()) return false;
  // Tested on the raw path, since making it canonical would resolve the ".." away.
  for (const auto& part : raw)
    if (part == "..") return false;
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(raw, ec);
  if (ec) return false;
  auto parts = components(canonical);
  for (const auto& pattern : patterns) {
    auto expanded = expand(pattern, roots);
    if (expanded && match_parts(*expanded, 0, parts, 0)) return true;
  }
  return false;
}

}  // namespace mosk::config
