#pragma once
// Files the interface sends as base64 data URLs, "data:<type>;base64,<data>",
// read strictly: "data:" in lower case, the media type as written (the text
// before the first ";base64,"), the data in strict base64 (padding required,
// no white space), at most 50 MiB once decoded. Each command words its own
// refusals of the form; the base64 and size refusals are shared.
#include <string>
#include <string_view>

namespace mosk::byggesak::uploads {

struct DataUrlParts {
  std::string_view media_type;  // between "data:" and ";base64,"; may be empty
  std::string_view data;        // everything after ";base64,"
};

// AppError Invalid `not_data_url` unless the text begins with "data:", and
// `not_base64` unless ";base64," follows it somewhere.
DataUrlParts split_data_url(std::string_view url, std::string_view not_data_url, std::string_view not_base64);

// The decoded bytes. AppError Invalid "Invalid base64: " and the decoder's
// account of the fault; `too_large` + "50.0 MB). Limit is 50 MB." (the size in
// MiB with one decimal) past 52,428,800 bytes.
std::string decode(std::string_view data, std::string_view too_large);

}  // namespace mosk::byggesak::uploads
