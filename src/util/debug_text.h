#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace mosk {
// The quoted form of a text used inside messages: "Room \"A\"" with \" \\ \n
// \r \t \0 escaped, other control characters as \u{1b}.
std::string debug_quote(std::string_view text);
// Some("Room") / None.
std::string debug_option(const std::optional<std::string>& text);
}  // namespace mosk
