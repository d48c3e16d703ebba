// Assets uploaded as data URLs: the URL's rules and what the store keeps.
#include "images/asset_upload.h"

#include <gtest/gtest.h>

#include "support/harness.h"
#include "util/ids.h"

namespace mosk::testing {
namespace {

TEST(AssetUpload, FirstRowOfAHashStays) {
  Harness h;
  h.open_seeded();
  auto store = [&](const std::string& url, uint32_t w, uint32_t hgt, const std::string& now) {
    return state::with_conn(h.states().app,
                            [&](db::Connection& c) { return images::store_asset_data_url(c, dispatch::data_url::Arg(url), w, hgt, now); });
  };
  const std::string hash = store("data:image/png;base64,QUJD", 4, 3, "2025-01-01T00:00:00+00:00");
  EXPECT_EQ(hash, sha256_hex("ABC"));
  EXPECT_EQ(store("data:text/plain;base64,QUJD", 9, 9, "2026-01-01T00:00:00+00:00"), hash);
  EXPECT_EQ(h.build().select("SELECT mime, width, height, created_at, kind FROM images WHERE hash = '" + hash + "'"),
            (std::vector<std::vector<std::string>>{{"image/png", "4", "3", "2025-01-01T00:00:00+00:00", "original"}}));
  // An empty payload is a stored asset too.
  EXPECT_EQ(store("data:;base64,", 0, 0, "2025-01-01T00:00:00+00:00"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace mosk::testing
