// Assets uploaded as data URLs: the URL's rules and what the store keeps.
#include "images/asset_upload.h"

#include <gtest/gtest.h>

#include "support/harness.h"
#include "util/base64.h"
#include "util/ids.h"

namespace mosk::testing {
namespace {

TEST(AssetUpload, DataUrlRules) {
  struct Case {
    std::string url;
    std::string failure;  // empty: accepted
  };
  const Case cases[] = {
      {"data:image/png;base64,QUJD", ""},
      {"data:;base64,", ""},  // empty media type and payload are taken as they are
      {"data:Image/PNG;charset=x;base64,QUJD", ""},
      {"DATA:image/png;base64,QUJD", "invalid input: expected a data: URL"},
      {"data", "invalid input: expected a data: URL"},
      {"data:image/png,QUJD", "invalid input: expected a base64 data URL"},
      {"data:image/png;BASE64,QUJD", "invalid input: expected a base64 data URL"},
      {"data:image/png;base64,QUJ", "invalid input: invalid base64: " + base64_fault("QUJ")},
      {"data:image/png;base64,QU JD", "invalid input: invalid base64: " + base64_fault("QU JD")},
  };
  for (const auto& c : cases) {
    try {
      images::parse_asset_data_url(c.url);
      EXPECT_EQ(c.failure, "") << c.url;
    } catch (const AppError& e) {
      EXPECT_EQ(e.message(), c.failure) << c.url;
    }
  }
  auto a = images::parse_asset_data_url("data:Image/PNG;charset=x;base64,QUJD");
  EXPECT_EQ(a.mime, "Image/PNG;charset=x");
  EXPECT_EQ(a.bytes, "ABC");
}

TEST(AssetUpload, TheImportLimitHoldsWithoutDecodingFirst) {
  const std::string at_limit(52'428'800, 'x');
  EXPECT_EQ(images::parse_asset_data_url("data:application/pdf;base64," + base64_encode(at_limit)).bytes.size(),
            at_limit.size());
  try {
    images::parse_asset_data_url("data:application/pdf;base64," + base64_encode(at_limit + "x"));
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(), "invalid input: asset is too large (50.0 MB). Limit is 50 MB.");
  }
}

TEST(AssetUpload, FirstRowOfAHashStays) {
  Harness h;
  h.open_seeded();
  auto store = [&](const std::string& url, uint32_t w, uint32_t hgt, const std::string& now) {
    return db::with_conn(h.states().app,
                         [&](db::Connection& c) { return images::store_asset_data_url(c, url, w, hgt, now); });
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
