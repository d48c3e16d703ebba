#pragma once
#include <string_view>

namespace mosk {
// Writes one line to standard error: "[tag] message". Lines from several
// threads never interleave.
void log_line(std::string_view tag, std::string_view message);
}  // namespace mosk
