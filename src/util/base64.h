#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace mosk {
// Standard alphabet, padded.
std::string base64_encode(std::string_view bytes);
// The same, appended to `out` (one allocation for a prefix and the text).
void base64_append(std::string& out, std::string_view bytes);
// Strict: padding required, no white space, non-zero spare bits refused.
std::optional<std::string> base64_decode(std::string_view text);
// The decoding loop under base64_decode, for text that arrives in parts:
// the longest run at the start of `text` of whole groups of four alphabet
// characters ("=" is none) is decoded into `out`, three bytes a group (the
// caller makes room for them); returns the characters taken, a multiple of
// four.
size_t base64_decode_groups(std::string_view text, char* out);
// The alphabet's value of a character, or -1 for one outside it ("=" too).
int base64_sextet(char c);
// The URL-safe alphabet ("-_") without padding: a "=", "+" or "/" is
// refused, as is a length that leaves a lone character or spare bits that
// are not zero.
std::optional<std::string> base64url_decode(std::string_view text);
// Why base64_decode refuses `text`, for messages ("invalid byte 0x20 at
// offset 4"); empty when it does not.
std::string base64_fault(std::string_view text);

}  // namespace mosk
