// The recent entry's cover picture: the first product image by position,
// else the oldest alternative image, soft-deleted rows included.
#include <gtest/gtest.h>

#include "support/project_fixture.h"
#include "recent/cover.h"

namespace mosk::recent {
namespace {

// Each test fills its own project database with rows written straight in SQL, then asks cover()
// for the picture. Writing the rows directly lets a test set positions, deletion marks and image
// kinds freely.
class CoverTest : public ::testing::Test {
 protected:
  CoverTest() : conn_(testing::project_at(37)) {}

  // The bytes are plain words despite the image/png type. Each test recognises the chosen picture
  // by its text, which works because the cover comes back as the stored bytes.
  void image(const std::string& hash, const std::string& bytes, const std::string& kind = "original") {
    conn_.execute(
        "INSERT INTO images (hash, mime, bytes, width, height, created_at, kind) VALUES (?1, 'image/png', ?2, 1, 1, "
        "'t', ?3)",
        hash, std::vector<uint8_t>(bytes.begin(), bytes.end()), kind);
  }
  // The id doubles as the name. A deleted product keeps its row and its image hash; the flag just
  // fills deleted_at, which is otherwise null.
  void product(const std::string& id, double position, std::optional<std::string> image_hash, bool deleted = false) {
    conn_.execute(
        "INSERT INTO products (id, name, position, image_hash, created_at, updated_at, deleted_at) "
        "VALUES (?1, ?1, ?2, ?3, 't', 't', ?4)",
        id, position, image_hash, deleted ? std::optional<std::string>("t") : std::nullopt);
  }
  // Writes two rows, the alternative and its link to an image. Created and downloaded times are
  // the same 't' for each of them, so between two alternatives here the times tie and cannot
  // decide which is oldest.
  void alternative(const std::string& id, const std::string& product_id, const std::string& image_hash,
                   bool deleted = false) {
    conn_.execute(
        "INSERT INTO alternatives (id, product_id, name, created_at, updated_at, deleted_at) "
        "VALUES (?1, ?2, ?1, 't', 't', ?3)",
        id, product_id, deleted ? std::optional<std::string>("t") : std::nullopt);
    conn_.execute("INSERT INTO alternative_images (alt_id, hash, downloaded_at) VALUES (?1, ?2, 't')", id,
                  image_hash);
  }
  // Keeps "no cover" apart from a cover with no bytes: the first is nullopt, the second an empty
  // string.
  std::optional<std::string> cover() {
    auto bytes = cover_image_bytes(conn_);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
  }

  db::Connection conn_;
};

TEST_F(CoverTest, NoImageNoCover) {
  product("p1", 1, std::nullopt);
  EXPECT_EQ(cover(), std::nullopt);
}

TEST_F(CoverTest, FirstProductByPositionDeletedOnesIncluded) {
  image("h-deleted", "deleted bytes");
  image("h-live", "live bytes");
  // First by position but without an image, so it must be passed over rather than end the search.
  product("plain", 0, std::nullopt);
  product("live", 2, "h-live");
  EXPECT_EQ(cover(), "live bytes");
  // Inserted last and marked deleted, yet position 1 puts it before "live" at 2, so the cover
  // changes.
  product("gone", 1, "h-deleted", /*deleted=*/true);
  EXPECT_EQ(cover(), "deleted bytes");
}

TEST_F(CoverTest, WithoutAProductImageTheOldestAlternativeImage) {
  image("h1", "of a deleted alternative");
  image("h2", "of a live alternative");
  // Neither product has an image hash, which is what sends the search on to the alternatives.
  product("gone", 0, std::nullopt, /*deleted=*/true);
  product("live", 1, std::nullopt);
  alternative("a1", "gone", "h1", /*deleted=*/true);
  alternative("a2", "live", "h2");
  EXPECT_EQ(cover(), "of a deleted alternative");
  // Removes the link alone; the alternative and the image row stay. The next linked image, h2,
  // then takes over, and with no links left there is no cover.
  conn_.execute("DELETE FROM alternative_images WHERE alt_id = 'a1'");
  EXPECT_EQ(cover(), "of a live alternative");
  conn_.execute("DELETE FROM alternative_images");
  EXPECT_EQ(cover(), std::nullopt);
}

TEST_F(CoverTest, ImageRowsWithoutTheOriginalVariantStillServe) {
  // The sole row for this hash is of kind "cutout", so a lookup that insisted on "original" would
  // find nothing.
  image("h", "cut-out bytes", "cutout");
  product("p", 1, "h");
  EXPECT_EQ(cover(), "cut-out bytes");
}

}  // namespace
}  // namespace mosk::recent
