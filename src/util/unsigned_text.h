#pragma once
// Checked reading of unsigned decimal numbers from outside text (headers,
// environment values): never wraps.
#include <cstdint>
#include <optional>
#include <string_view>

namespace mosk {

// One leading '+' allowed, then at least one digit and nothing else. None
// for anything else, and for a value beyond 64 bits.
inline std::optional<uint64_t> parse_decimal_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace mosk
