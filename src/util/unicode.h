#pragma once
// Unicode rules on UTF-8 text, by ICU's character properties.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mosk {
// Removes leading and trailing code points with the White_Space property
// (U+3000, U+00A0, U+2028 ... as well as ASCII spaces).
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
// Full case mapping, independent of locale ("ß" upper-cases to "SS").
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
// Canonical composition (NFC); the text unchanged if ICU cannot normalise it.
std::string to_nfc(std::string_view text);
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);
bool is_white_space(char32_t c);
// Number of Unicode scalar values (not bytes).
size_t char_count(std::string_view text);
// The longest prefix of at most max_bytes bytes that ends on a character boundary.
std::string_view cut_utf8(std::string_view text, size_t max_bytes);
// The prefix holding the first max_chars scalar values.
std::string_view take_chars(std::string_view text, size_t max_chars);
// Decodes one code point at text[pos], advancing pos; invalid bytes give U+FFFD.
char32_t next_code_point(std::string_view text, size_t& pos);
void append_utf8(std::string& out, char32_t c);
bool is_valid_utf8(std::string_view text);
}  // namespace mosk
