/*
 * Stores an uploaded data URL's bytes as an image row and returns their hash.
 */
#include "images/asset_upload.h"

#include "dispatch/data_url.h"
#include "images/store.h"
#include "util/ids.h"

namespace mosk::images {

std::string store_asset_data_url(db::Connection& conn, const dispatch::data_url::Arg& data_url, uint32_t width,
                                 uint32_t height, const std::string& now) {
  const dispatch::data_url::Payload asset(data_url, dispatch::data_url::kAsset);
  // The row refers to the bytes held by `asset`, which must outlive the insert.
  NewImage row{sha256_hex(asset.bytes()), std::string(asset.media_type()), asset.bytes(), width, height, now};
  insert_image(conn, row);
  return row.hash;
}

}  // namespace mosk::images
