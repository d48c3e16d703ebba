/*
 * Looks up an environment variable and copies its value, treating text that isn't UTF-8 as unset.
 */
#include "util/env.h"

#include <cstdlib>

#include "util/unicode.h"

namespace mosk {

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace mosk
