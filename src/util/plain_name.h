#pragma once
// The check for a name from outside (an id, a file name from a manifest or
// an address) before it is joined to a folder.
#include <string_view>

namespace mosk {

// True for a name that stays one entry inside the folder it is joined to:
// not empty, no "/", "\" or NUL, and not only dots ("." and ".." name the
// folder itself or its parent).
inline bool is_plain_name(std::string_view name) {
  if (name.empty() || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  return name.find_first_not_of('.') != std::string_view::npos;
}

}  // namespace mosk
