#include "images/asset_upload.h"

#include "error/app_error.h"
#include "images/import.h"
#include "images/store.h"
#include "util/base64.h"
#include "util/ids.h"

namespace mosk::images {

namespace {
constexpr std::string_view kScheme = "data:";
constexpr std::string_view kMarker = ";base64,";
}  // namespace

UploadedAsset parse_asset_data_url(std::string_view data_url) {
  if (!data_url.starts_with(kScheme)) throw AppError::invalid("expected a data: URL");
  std::string_view rest = data_url.substr(kScheme.size());
  const size_t marker = rest.find(kMarker);
  if (marker == std::string_view::npos) throw AppError::invalid("expected a base64 data URL");
  std::string_view payload = rest.substr(marker + kMarker.size());
  // Every four characters carry three bytes: refuse an oversized payload
  // before holding its decoded copy too.
  const uint64_t decoded_at_most = uint64_t{payload.size()} / 4 * 3;
  if (decoded_at_most > kImportLimit + 2)
    throw AppError::invalid("asset is too large (" + megabytes_text(decoded_at_most) + " MB). Limit is 50 MB.");
  auto bytes = base64_decode(payload);
  if (!bytes) throw AppError::invalid("invalid base64: " + base64_fault(payload));
  if (bytes->size() > kImportLimit)
    throw AppError::invalid("asset is too large (" + megabytes_text(bytes->size()) + " MB). Limit is 50 MB.");
  return {std::string(rest.substr(0, marker)), std::move(*bytes)};
}

std::string store_asset_data_url(db::Connection& conn, std::string_view data_url, uint32_t width, uint32_t height,
                                 const std::string& now) {
  UploadedAsset asset = parse_asset_data_url(data_url);
  NewImage row{sha256_hex(asset.bytes), asset.mime, asset.bytes, width, height, now};
  insert_image(conn, row);
  return row.hash;
}

}  // namespace mosk::images
