/*
 * Takes apart a base64 data URL and decodes its payload: split_data_url checks the form and cuts
 * the text, and decode turns the data part into bytes and enforces the size limit.
 */
#include "byggesak/uploads.h"

#include "error/app_error.h"
#include "images/import.h"
#include "util/base64.h"

namespace mosk::byggesak::uploads {

DataUrlParts split_data_url(std::string_view url, std::string_view not_data_url, std::string_view not_base64) {
  constexpr std::string_view kScheme = "data:", kMarker = ";base64,";
  if (!url.starts_with(kScheme)) throw AppError::invalid(std::string(not_data_url));
  std::string_view rest = url.substr(kScheme.size());
  const size_t marker = rest.find(kMarker);
  if (marker == std::string_view::npos) throw AppError::invalid(std::string(not_base64));
  // Both parts are views into `url`, which must outlive them. "data:image/png;base64,AAAA" gives
  // "image/png" and "AAAA".
  return {rest.substr(0, marker), rest.substr(marker + kMarker.size())};
}

std::string decode(std::string_view data, std::string_view too_large) {
  auto bytes = base64_decode(data);
  if (!bytes) throw AppError::invalid("Invalid base64: " + base64_fault(data));
  // Measured on the decoded bytes, since the base64 text is about a third longer; exactly the
  // limit is still accepted.
  if (bytes->size() > images::kImportLimit)
    throw AppError::invalid(std::string(too_large) + images::megabytes_text(bytes->size()) + " MB). Limit is 50 MB.");
  return std::move(*bytes);
}

}  // namespace mosk::byggesak::uploads
