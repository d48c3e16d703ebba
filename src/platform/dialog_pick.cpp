/*
 * Turns a dialog's answer into a filesystem path: a plain path passes through, and a "file:" URL
 * loses its scheme and host and is percent-decoded, with none for a malformed one rather than a
 * half-decoded path.
 */
#include "platform/dialog_pick.h"

#include <string>
#include <string_view>

#include "util/ascii.h"

namespace mosk::platform {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a "file:" URL, or none.
std::optional<std::filesystem::path> local_path_of(std::string_view url) {
  if (!ascii_iequal(url.substr(0, 5), "file:")) return std::nullopt;
  std::string_view rest = url.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !ascii_iequal(host, "localhost")) return std::nullopt;
    rest.remove_prefix(slash);
  }
  // The rest must be absolute, so "file:notes" gives none. A ? or # that belongs to a file name
  // has to arrive as %3F or %23.
  if (!rest.starts_with('/') || rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    if (i + 2 >= rest.size()) return std::nullopt;
    const int hi = hex_value(rest[i + 1]), lo = hex_value(rest[i + 2]);
    // "%20" gives 2 * 16 + 0 = 32, a space. "%00" is refused because a NUL would cut the path
    // short in a system call.
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    path += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return std::filesystem::path(path);
}

}  // namespace

std::optional<std::filesystem::path> dialog_pick_path(const DialogPick& pick) {
  if (const auto* path = std::get_if<std::filesystem::path>(&pick)) return *path;
  return local_path_of(std::get<DialogUrl>(pick).url);
}

}  // namespace mosk::platform
