/*
 * Checks schema step 58, which moves notes off layers where they do not belong onto a layer named
 * Notes. The fixture opens a file at version 57 with two attachments, and the test adds layers and
 * elements, migrates, and reads back where each element ended up. Attachment att-1 has notes to
 * move, while att-2 has none and must stay as it is.
 */
#include <gtest/gtest.h>

#include "db/migrations/late_fixture.h"

namespace mosk::late_steps_test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A case with one slot and the attachments "att-1" and "att-2".
void add_attachments(db::Connection& c) {
  c.execute("INSERT INTO byggesak_cases (id, name, case_type, created_at, updated_at) VALUES ('c', 'c', NULL, ?1, ?1)",
            kNow);
  c.execute("INSERT INTO byggesak_slots (id, case_id, title, created_at, updated_at) VALUES ('s', 'c', 't', ?1, ?1)",
            kNow);
  c.execute(
      "INSERT INTO byggesak_slot_attachments (id, slot_id, created_at, updated_at) VALUES "
      "('att-1', 's', ?1, ?1), ('att-2', 's', ?1, ?1)",
      kNow);
}

// The id doubles as the layer name, so none of the layers added here is called Notes and the test
// can find the step's own layer by that name.
void add_layer(db::Connection& c, const std::string& id, const std::string& attachment, double position, int printable,
               bool deleted = false) {
  c.execute(
      "INSERT INTO byggesak_overlay_layers (id, attachment_id, name, position, printable, created_at, updated_at, "
      "deleted_at) VALUES (?1, ?2, ?1, ?3, ?4, ?5, ?5, ?6)",
      id, attachment, position, printable, kNow, deleted ? std::optional<std::string>(kNow) : std::nullopt);
}

// An empty layer is stored as NULL. Both times are set to kNow, so a different updated_at
// afterwards shows that the step changed the row.
void add_element(db::Connection& c, const std::string& id, const std::string& attachment, const std::string& type,
                 std::optional<std::string> layer, bool deleted = false) {
  c.execute(
      "INSERT INTO byggesak_overlay_elements (id, attachment_id, type, x, y, width, height, layer_id, created_at, "
      "updated_at, deleted_at) VALUES (?1, ?2, ?3, 0, 0, 0.1, 0.1, ?4, ?5, ?5, ?6)",
      id, attachment, type, layer, kNow, deleted ? std::optional<std::string>(kNow) : std::nullopt);
}

class NotesLayer : public ::testing::Test {
 protected:
  // The attachments go in first because layers and elements refer to them.
  NotesLayer() : c(project_at(57)) { add_attachments(c); }
  db::Connection c;
};

// Step 58 on a file at version 57.
TEST_F(NotesLayer, StepMovesMisplacedNotesOnly) {
  add_layer(c, "print", "att-1", 1.0, 1);
  add_layer(c, "dead", "att-1", 2.0, 1, /*deleted=*/true);
  // Three ways for a note to be misplaced: on no layer, on a printing layer and on a deleted
  // layer. The text element and the deleted note after them sit on the printing layer too, but
  // must stay there.
  add_element(c, "note-none", "att-1", "note", std::nullopt);
  add_element(c, "note-print", "att-1", "note", "print");
  add_element(c, "note-dead", "att-1", "note", "dead");
  add_element(c, "text-print", "att-1", "text", "print");
  add_element(c, "note-deleted", "att-1", "note", "print", /*deleted=*/true);
  // att-2 already keeps its note on a non-printing layer.
  add_layer(c, "quiet", "att-2", 1.0, 0);
  add_element(c, "note-quiet", "att-2", "note", "quiet");

  db::migrations::migrate_to(c, 58);

  auto notes = column(c, "SELECT id FROM byggesak_overlay_layers WHERE attachment_id = 'att-1' AND name = 'Notes'");
  // ASSERT stops the test here if the layer is missing, as notes[0] is read below.
  ASSERT_EQ(notes.size(), 1u);
  // The last column is "1" for the three notes that moved and "0" for the rest.
  EXPECT_EQ(rows(c, "SELECT id, layer_id, updated_at <> '" + std::string(kNow) +
                        "' FROM byggesak_overlay_elements ORDER BY id"),
            (Rows{{"note-dead", notes[0], "1"},
                  {"note-deleted", "print", "0"},
                  {"note-none", notes[0], "1"},
                  {"note-print", notes[0], "1"},
                  {"note-quiet", "quiet", "0"},
                  {"text-print", "print", "0"}}));
  // Still only the layer "quiet": with nothing to move, the step adds no layer.
  EXPECT_EQ(column(c, "SELECT COUNT(*) FROM byggesak_overlay_layers WHERE attachment_id = 'att-2'"),
            std::vector<std::string>{"1"});
  // The added layer must leave att-1 with exactly one default layer.
  EXPECT_EQ(column(c, "SELECT COUNT(*) FROM byggesak_overlay_layers WHERE attachment_id = 'att-1' AND is_default = 1"),
            std::vector<std::string>{"1"});
  expect_sound_at_last_version(c);
}

}  // namespace
}  // namespace mosk::late_steps_test
