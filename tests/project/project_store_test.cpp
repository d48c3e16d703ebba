// The routines behind the file commands and the project settings: cover
// thumbnail, repairs on open, shared queries, settings access.
#include <gtest/gtest.h>

#include "support/harness.h"
#include "support/project_fixture.h"
#include "project/hidden_tools.h"
#include "project/legacy_migrations.h"
#include "project_files/project_files.h"
#include "project/project_settings.h"
#include "project/store.h"
#include "presentations/presentations.h"
#include "schemes/effective_scheme.h"
#include "schemes/schemes.h"
#include "presentations/revisions/versions.h"
#include "tasks/items/tasks.h"
#include "images/codec.h"
#include "images/image_fixtures.h"
#include "util/base64.h"

namespace mosk::testing {
namespace project_project_store_test {

// Calls the project store's routines directly on a database connection, with no command layer in
// between. A test takes a fresh SeededProject, shapes its rows with raw SQL, runs one routine and
// then reads back the result or the tables it should have changed. The fixture class holds
// nothing, so state lives in the SeededProject alone, and tests that loop over cases needing
// separate data build a new one per case. The insert helpers and thumb_size serve the thumbnail
// tests, while codes serves the numbering tests.
class ProjectStore : public ::testing::Test {};

// ---- cover thumbnail --------------------------------------------------------

void add_image(db::Connection& c, const std::string& hash, const std::vector<uint8_t>& bytes,
               const char* kind = "original") {
  auto st = c.prepare(
      "INSERT INTO images (hash, mime, bytes, width, height, created_at, kind) VALUES (?1, 'x', ?2, 1, 1, 't', ?3)");
  st.bind(1, hash);
  // The length is passed explicitly because image bytes can contain zeros, which would end a C
  // string early.
  st.bind_blob(2, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  st.bind(3, kind);
  st.run();
}

// Uses the id as the name too, and leaves ref_code unset so the numbering tests start from
// products without a code. The fixed 't' in updated_at lets a test see whether a routine stamped
// the row.
void add_product(db::Connection& c, const std::string& id, double position, std::optional<std::string> image,
                 bool deleted = false) {
  c.execute(
      "INSERT INTO products (id, name, position, image_hash, created_at, updated_at, deleted_at) "
      "VALUES (?1, ?1, ?2, ?3, 't', 't', ?4)",
      id, position, image, deleted ? std::optional<std::string>("t") : std::nullopt);
}

// Measures the picture itself rather than relying on the URL's label: it strips the prefix,
// decodes the base64, checks that the bytes really are JPEG and reads the size from them.
images::Dimensions thumb_size(const std::optional<std::string>& url) {
  const std::string prefix = "data:image/jpeg;base64,";
  EXPECT_TRUE(url && url->rfind(prefix, 0) == 0);
  auto bytes = base64_decode(url->substr(prefix.size()));
  EXPECT_TRUE(bytes);
  std::vector<uint8_t> v(bytes->begin(), bytes->end());
  EXPECT_EQ(images::sniff_format(v), images::ImageFormat::Jpeg);
  return images::read_dimensions(v);
}

TEST_F(ProjectStore, CoverThumbnailIsA96SquareJpegOfEveryFormat) {
  namespace it = images::testing;
  const uint32_t w = 150, h = 100;
  auto rgba = it::pattern_rgba(w, h, true);
  auto rgb = images::rgba_to_rgb(rgba.data(), size_t(w) * h);
  // The shapes differ on purpose: 150 x 100 is wide, 40 x 300 is tall and 3 x 2 is smaller than
  // the result. A 96 x 96 answer for all of them means the routine both shrinks and enlarges, and
  // does not keep the source's proportions in the output size. The tiny case reads just the first
  // 24 bytes of the larger pixel buffer.
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"png", images::encode_png_rgba(rgba.data(), w, h)},
      {"jpeg", images::encode_jpeg_rgb(rgb.data(), w, h, 90)},
      {"webp", it::webp_lossless(rgba, w, h)},
      {"gif", it::gif_four_colours(40, 300, true)},
      {"bmp", it::bmp(rgba, w, h, 32, false)},
      {"tiny", images::encode_png_rgba(rgba.data(), 3, 2)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    // A new project per case, because every case stores its image as "h" and its product as "a".
    SeededProject p;
    add_image(p.conn(), "h", bytes);
    add_product(p.conn(), "a", 1, "h");
    auto d = thumb_size(project_files::cover_thumb_data_url(p.conn()));
    EXPECT_EQ(d.width, 96u);
    EXPECT_EQ(d.height, 96u);
  }
}

TEST_F(ProjectStore, CoverThumbnailPicksTheFirstImageAndGivesNoneForBadPictures) {
  SeededProject p;
  auto& c = p.conn();
  EXPECT_EQ(project_files::cover_thumb_data_url(c), std::nullopt);  // no image at all

  // A PNG whose header claims 200000 x 200000 pixels: refused before decoding.
  auto png = images::encode_png_rgba(images::testing::pattern_rgba(2, 2, false).data(), 2, 2);
  auto huge = png;
  // A PNG has an 8-byte signature, then the 4-byte length and 4-byte type of its first chunk, so
  // width starts at byte 16 and height at byte 20, both big-endian. 0x00030D40 is 200000. At four
  // bytes a pixel the full picture would need 160 GB, hence the refusal from the header alone.
  for (int i : {16, 20}) {
    huge[i] = 0x00, huge[i + 1] = 0x03, huge[i + 2] = 0x0D, huge[i + 3] = 0x40;
  }
  add_image(c, "junk", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  add_image(c, "huge", huge);
  add_image(c, "good", png);
  add_product(c, "first", 1, "junk");
  // The good image is already stored at this point, but no product or alternative refers to it, so
  // it does not stand in for the junk one.
  EXPECT_EQ(project_files::cover_thumb_data_url(c), std::nullopt);
  c.execute("UPDATE products SET image_hash = 'huge'");
  EXPECT_EQ(project_files::cover_thumb_data_url(c), std::nullopt);
  c.execute("UPDATE products SET image_hash = NULL");
  // No product image: the oldest alternative image.
  c.execute("INSERT INTO alternatives (id, product_id, name, created_at, updated_at) VALUES ('alt', 'first', 'A', 't', 't')");
  c.execute("INSERT INTO alternative_images (alt_id, hash, downloaded_at) VALUES ('alt', 'good', 't')");
  EXPECT_EQ(thumb_size(project_files::cover_thumb_data_url(c)).width, 96u);
}

// ---- repairs on open --------------------------------------------------------

std::vector<std::optional<std::string>> codes(db::Connection& c) {
  std::vector<std::optional<std::string>> out;
  // Deleted products are included, so an index into the result follows position over all rows, not
  // just the live ones.
  auto st = c.prepare("SELECT ref_code FROM products ORDER BY position");
  while (st.step()) out.push_back(st.get_opt_text(0));
  return out;
}

TEST_F(ProjectStore, ProductSeqNumbersLiveProductsOnceAndKeepsCodes) {
  SeededProject p;
  auto& c = p.conn();
  // A stored next_product_seq marks the numbering as done, so it has to be removed before
  // ensure_product_seq will hand out codes.
  c.exec("DELETE FROM meta WHERE key = 'next_product_seq'");
  add_product(c, "a", 1, std::nullopt);
  add_product(c, "b", 2, std::nullopt);
  add_product(c, "gone", 2.5, std::nullopt, true);
  add_product(c, "d", 3, std::nullopt);
  c.execute("UPDATE products SET ref_code = 'K-7' WHERE id = 'b'");
  project::ensure_product_seq(c);
  // Live products are counted by position: a is 1, b is 2, d is 3. b uses up its number although
  // it keeps K-7, so d gets 03 and not 02. The deleted product at 2.5 gets no code and takes no
  // number, which leaves 4 as the next one.
  EXPECT_EQ(codes(c), (std::vector<std::optional<std::string>>{"01", "K-7", std::nullopt, "03"}));
  EXPECT_EQ(c.query_text("SELECT value FROM meta WHERE key = 'next_product_seq'"), "4");
  // Numbering is a repair and not an edit, so the product's own stamp stays as it was.
  EXPECT_EQ(c.query_text("SELECT updated_at FROM products WHERE id = 'a'"), "t");
  // Once done, never again.
  c.execute("UPDATE products SET ref_code = NULL WHERE id = 'a'");
  project::run_repairs_on_open(c);
  EXPECT_EQ(codes(c)[0], std::nullopt);
}

TEST_F(ProjectStore, ProductSeqPadsToTwoDigitsAndGrowsPastThem) {
  SeededProject p;
  auto& c = p.conn();
  c.exec("DELETE FROM meta WHERE key = 'next_product_seq'");
  for (int i = 1; i <= 120; ++i) add_product(c, std::string("p").append(std::to_string(i)), i, std::nullopt);
  project::ensure_product_seq(c);
  auto all = codes(c);
  // Index i holds number i + 1. Numbers below 10 gain a leading zero, while 120 is written in full
  // and not cut to two digits.
  EXPECT_EQ(all[0], "01");
  EXPECT_EQ(all[98], "99");
  EXPECT_EQ(all[119], "120");
  EXPECT_EQ(c.query_text("SELECT value FROM meta WHERE key = 'next_product_seq'"), "121");
}

TEST_F(ProjectStore, ProductSeqFailureLeavesNothingBehind) {
  SeededProject p;
  auto& c = p.conn();
  c.exec("DELETE FROM meta WHERE key = 'next_product_seq'");
  add_product(c, "a", 1, std::nullopt);
  add_product(c, "b", 2, std::nullopt);
  // RAISE(ABORT) undoes just the statement that failed. A code already written for a, or a stored
  // counter, therefore disappears only if ensure_product_seq wraps its work in a transaction. A
  // counter left behind would mark the numbering as done and leave the products without codes.
  c.exec("CREATE TRIGGER no_b BEFORE UPDATE ON products WHEN NEW.id = 'b' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_THROW(project::ensure_product_seq(c), db::SqliteError);
  EXPECT_EQ(codes(c), (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
  EXPECT_EQ(c.query_int("SELECT count(*) FROM meta WHERE key = 'next_product_seq'"), 0);
}

TEST_F(ProjectStore, DefaultVersionWrapsTheActiveElseDefaultElseFirstLivePresentation) {
  struct Case {
    const char* what;
    const char* setup;
    std::optional<std::string> wraps;
  };
  const Case cases[] = {
      {"active and live", "UPDATE meta SET value = 'p2' WHERE key = 'active_presentation_id'", "p2"},
      {"active deleted: the default",
       "UPDATE meta SET value = 'p2' WHERE key = 'active_presentation_id'; UPDATE presentations SET deleted_at = 't' "
       "WHERE id = 'p2'; UPDATE presentations SET is_default = 1 WHERE id = 'p3'",
       "p3"},
      {"no default: the first by position", "DELETE FROM meta WHERE key = 'active_presentation_id'", "p2"},
      {"no live presentation", "UPDATE presentations SET deleted_at = 't'", std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    SeededProject p;
    auto& c = p.conn();
    // Moves the seeded presentations to position 9 and clears their default flag, so p2 at 2 and
    // p3 at 3 come first. p3 is inserted before p2, so insertion order cannot pass for position
    // order. The case's own setup runs afterwards and may change any of this.
    c.exec(
        "DELETE FROM meta WHERE key = 'active_version_id'; DELETE FROM versions; "
        "UPDATE presentations SET is_default = 0, position = 9;"
        "INSERT INTO presentations (id, name, position, created_at, updated_at) VALUES "
        "('p3', 'C', 3, 't', 't'), ('p2', 'B', 2, 't', 't')");
    c.exec(k.setup);
    project::ensure_default_version(c);
    // With nothing live to wrap, neither a version nor a pointer to one may be written.
    if (!k.wraps) {
      EXPECT_EQ(c.query_int("SELECT count(*) FROM versions"), 0);
      EXPECT_EQ(c.query_int("SELECT count(*) FROM meta WHERE key = 'active_version_id'"), 0);
      continue;
    }
    EXPECT_EQ(c.query_text("SELECT presentation_id FROM versions WHERE name = 'V1' AND ordinal = 1"), *k.wraps);
    EXPECT_EQ(c.query_text("SELECT value FROM meta WHERE key = 'active_version_id'"),
              c.query_text("SELECT id FROM versions"));
  }
  SeededProject p;  // a soft-deleted version still counts as a version
  p.conn().exec("UPDATE versions SET deleted_at = 't'");
  project::ensure_default_version(p.conn());
  EXPECT_EQ(p.conn().query_int("SELECT count(*) FROM versions"), 1);
}

// ---- shared queries ----------------------------------------------------------

TEST_F(ProjectStore, ProjectAndMetaReads) {
  SeededProject p;
  auto& c = p.conn();
  EXPECT_EQ(project::read_project(c).name, "Seeded");
  // An optional single sign followed by digits is read as a number, and anything else becomes 0.
  // 2147483648 is one above the largest int32_t and also gives 0 instead of wrapping to a negative
  // version.
  const std::pair<const char*, int32_t> versions[] = {
      {"84", 84}, {"+7", 7}, {"-3", -3}, {"abc", 0}, {"12x", 0}, {"", 0}, {"2147483648", 0}, {"+-1", 0}};
  for (const auto& [text, value] : versions) {
    c.execute("UPDATE meta SET value = ?1 WHERE key = 'schema_version'", text);
    EXPECT_EQ(project::read_project_meta(c).schema_version, value) << text;
  }
  // A missing file_id is tolerated and reads as empty, whereas a project row that is deleted makes
  // read_project throw.
  c.exec("DELETE FROM meta WHERE key = 'file_id'");
  EXPECT_EQ(project::read_project_meta(c).file_id, "");
  c.exec("UPDATE project SET deleted_at = 't'");
  EXPECT_THROW(project::read_project(c), db::NoRowsError);
}

TEST_F(ProjectStore, FirstAndOtherRowQueries) {
  SeededProject p;
  auto& c = p.conn();
  c.exec(
      "INSERT INTO versions (id, name, ordinal, created_at, updated_at, deleted_at) VALUES "
      "('v0', 'V0', 0, 't', 't', 't'), ('v2', 'V2', 2, 't', 't', NULL);"
      "INSERT INTO schemes (id, name, position, room, created_at, updated_at) VALUES "
      "('s1', 'A', 1, 'Bath', 't', 't'), ('s2', 'B', 2, 'Bath', 't', 't'), ('s3', 'C', 0, 'Hall', 't', 't')");
  // v0 has the lowest ordinal but is deleted, and v2 comes later, so the seeded version is both
  // first and active.
  EXPECT_EQ(versions::query_first_version_id(c), versions::query_active_version_id(c));
  EXPECT_EQ(schemes::query_other_room_scheme(c, "Bath", "s1"), "s2");
  EXPECT_EQ(schemes::query_other_room_scheme(c, "Bath", "s2"), "s1");
  // s3 is the one scheme in Hall, so excluding it leaves no row, and the query throws rather than
  // reaching into another room.
  EXPECT_THROW(schemes::query_other_room_scheme(c, "Hall", "s3"), db::NoRowsError);
  EXPECT_EQ(presentations::query_first_presentation_id(c), schemes::query_active_presentation_id(c));

  c.exec(
      "INSERT INTO task_lists (id, name, created_at, updated_at) VALUES ('l', 'L', 't', 't');"
      "INSERT INTO tasks (id, list_id, title, position, created_at, updated_at, deleted_at, parent_task_id) VALUES "
      "('t1', 'l', 'a', 1.0, 't', 't', NULL, NULL), ('t2', 'l', 'b', 3.5, 't', 't', NULL, NULL),"
      "('t3', 'l', 'c', 9.0, 't', 't', 't', NULL), ('t4', 'l', 'd', 7.0, 't', 't', NULL, 't1')");
  // t3 at 9.0 is deleted and t4 at 7.0 is a subtask, so the maximum is taken over 1.0 and 3.5. A
  // list with no tasks gives 0.0 instead of an error.
  EXPECT_EQ(tasks::items::query_max_top_level_position(c, "l"), 3.5);
  EXPECT_EQ(tasks::items::query_max_top_level_position(c, "empty"), 0.0);
}

}  // namespace
}  // namespace mosk::testing
