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
// The URL-safe alphabet ("-_") without padding: a "=", "+" or "/" is
// refused, as is a length that leaves a lone character or spare bits that
// are not zero.
std::optional<std::string> base64url_decode(std::string_view text);
// Why base64_decode refuses `text`, for messages ("invalid byte 0x20 at
// offset 4"); empty when it does not.
std::string base64_fault(std::string_view text);

// "data:image/png;base64,AAAA" split into its parts. Only base64 data URLs are
// accepted; mime is lower-cased, parameters other than ";base64" are dropped.
struct DataUrl {
  std::string mime;
  std::string bytes;
};
std::optional<DataUrl> parse_data_url(std::string_view text);
std::string make_data_url(std::string_view mime, std::string_view bytes);
}  // namespace mosk
