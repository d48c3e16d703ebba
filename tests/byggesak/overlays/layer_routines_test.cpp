// The lazy layer routines on a bare connection, as the element commands and
// listings call them.
#include <gtest/gtest.h>

#include "byggesak/overlays/layers.h"
#include "db/migrations/migrations.h"
#include "support/project_fixture.h"

namespace mosk::testing {
namespace byggesak_overlays_layer_routines_test {

using Rows = std::vector<std::vector<std::string>>;
namespace layers = byggesak::overlays::layers;

// Seeded rows carry this one time, so a row that a routine stamps with another time stands out.
constexpr const char* kNow = "2026-01-01T00:00:00+00:00";

// The constructor seeds one chain: case 'c', slot 's', attachment 'att-1', parent before child
// because each row names the one before it. It makes no layers, so a test starts with an
// attachment the lazy routines have not touched.
class LayerRoutines : public ::testing::Test {
 protected:
  LayerRoutines() : c(project_at(db::migrations::supported_version())) {
    c.execute("INSERT INTO byggesak_cases (id, name, created_at, updated_at) VALUES ('c', 'c', ?1, ?1)", kNow);
    c.execute("INSERT INTO byggesak_slots (id, case_id, title, created_at, updated_at) VALUES ('s', 'c', 't', ?1, ?1)",
              kNow);
    c.execute("INSERT INTO byggesak_slot_attachments (id, slot_id, created_at, updated_at) VALUES ('att-1', 's', ?1, ?1)",
              kNow);
  }
  // The id doubles as the layer's name, so a seeded layer can never be mistaken for a "Layer 1" or
  // "Notes" made by the routines. A live layer gets NULL in deleted_at.
  void add_layer(const std::string& id, double position, int printable, bool is_default = false,
                 bool deleted = false) {
    c.execute("INSERT INTO byggesak_overlay_layers (id, attachment_id, name, position, printable, is_default, "
              "created_at, updated_at, deleted_at) VALUES (?1, 'att-1', ?1, ?2, ?3, ?4, ?5, ?5, ?6)",
              id, position, printable, is_default, kNow, deleted ? std::optional<std::string>(kNow) : std::nullopt);
  }
  // Passing nullopt as the layer stores NULL, the state that the backfill looks for.
  void add_element(const std::string& id, const std::string& type, std::optional<std::string> layer,
                   bool deleted = false) {
    c.execute("INSERT INTO byggesak_overlay_elements (id, attachment_id, type, x, y, width, height, layer_id, "
              "created_at, updated_at, deleted_at) VALUES (?1, 'att-1', ?2, 0, 0, 0.1, 0.1, ?3, ?4, ?4, ?5)",
              id, type, layer, kNow, deleted ? std::optional<std::string>(kNow) : std::nullopt);
  }
  db::Connection c;
};

TEST_F(LayerRoutines, FirstNoteCreatesTheDefaultLayerThenNotesAboveIt) {
  // One call writes two rows here: the default layer at 0.0, then the notes layer one above the
  // highest, at 1.0. The notes layer is not printable, and both rows carry the time passed in.
  std::string id = layers::notes_layer_for_attachment(c, "att-1", "t1");
  EXPECT_EQ(rows(c, "SELECT name, position, visible, locked, printable, is_default, updated_by, created_at "
                    "FROM byggesak_overlay_layers ORDER BY position"),
            (Rows{{"Layer 1", "0.0", "1", "0", "1", "1", "solo", "t1"}, {"Notes", "1.0", "1", "0", "0", "0", "solo", "t1"}}));
  EXPECT_EQ(column(c, "SELECT id FROM byggesak_overlay_layers WHERE name = 'Notes'"), std::vector<std::string>{id});
  // The live note is what lets the next call find this layer again, so the same id comes back and
  // the count stays at 2.
  add_element("n1", "note", id);
  EXPECT_EQ(layers::notes_layer_for_attachment(c, "att-1", "t2"), id);
  EXPECT_EQ(column(c, "SELECT COUNT(*) FROM byggesak_overlay_layers"), std::vector<std::string>{"2"});
}

TEST_F(LayerRoutines, ALayerWithoutLiveNotesIsNotPickedAndNewNotesGoOnTop) {
  add_layer("default", 0.0, 1, /*is_default=*/true);
  // The highest position is 3.0, so the new notes layer lands at 3.0 + 1 = 4.0. The one note on
  // this layer is deleted, which keeps the layer from being reused.
  add_layer("old-notes", 3.0, 0);
  add_element("gone", "note", "old-notes", /*deleted=*/true);
  std::string id = layers::notes_layer_for_attachment(c, "att-1", kNow);
  EXPECT_NE(id, "old-notes");
  EXPECT_EQ(rows(c, "SELECT name, position FROM byggesak_overlay_layers WHERE id = '" + id + "'"),
            (Rows{{"Notes", "4.0"}}));
  EXPECT_EQ(column(c, "SELECT COUNT(*) FROM byggesak_overlay_layers WHERE is_default = 1"),
            std::vector<std::string>{"1"});
}

TEST_F(LayerRoutines, TheDefaultLayerGoesInAtZeroWhateverTheOtherPositions) {
  // One above the highest would be -5.0 + 1 = -4.0; the default layer takes the fixed 0.0 instead.
  add_layer("low", -5.0, 1);
  std::string id = layers::ensure_default_layer(c, "att-1", kNow);
  EXPECT_EQ(rows(c, "SELECT name, position, is_default FROM byggesak_overlay_layers WHERE id = '" + id + "'"),
            (Rows{{"Layer 1", "0.0", "1"}}));
  EXPECT_EQ(layers::ensure_default_layer(c, "att-1", "later"), id);
}

TEST_F(LayerRoutines, TheBackfillReachesDeletedElementsAndKeepsTheirTimes) {
  add_layer("other", 1.0, 1);
  add_element("none", "text", std::nullopt);
  add_element("none-deleted", "note", std::nullopt, /*deleted=*/true);
  add_element("placed", "text", "other");
  // The time passed in differs from kNow, so an element stamped by the backfill would show 2027 in
  // updated_at.
  std::string def = layers::ensure_default_layer_and_backfill(c, "att-1", "2027-01-01T00:00:00+00:00");
  EXPECT_EQ(rows(c, "SELECT id, layer_id, updated_at FROM byggesak_overlay_elements ORDER BY id"),
            (Rows{{"none", def, kNow}, {"none-deleted", def, kNow}, {"placed", "other", kNow}}));
}

TEST_F(LayerRoutines, AnUnknownAttachmentFailsOnItsForeignKey) {
  // On an attachment with no layers this call has to insert a layer first, and that insert is what
  // the foreign key rejects.
  EXPECT_THROW(layers::notes_layer_for_attachment(c, "no-such-attachment", kNow), db::SqliteError);
  EXPECT_THROW(layers::ensure_default_layer(c, "no-such-attachment", kNow), db::SqliteError);
  EXPECT_EQ(column(c, "SELECT COUNT(*) FROM byggesak_overlay_layers"), std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace mosk::testing
