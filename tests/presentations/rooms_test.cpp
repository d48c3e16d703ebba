// Room mappings of a presentation in both tables, and the products a
// presentation resolves to.

#include <gtest/gtest.h>

#include "presentations/presentations_fixture.h"

namespace mosk::testing {
namespace {

// Maps rooms of a presentation to schemes and checks which products the presentation then shows.
// set_room() writes a row by room name in presentation_rooms and one by space in
// presentation_spaces, and clearing removes from both. resolve() returns product ids in the order
// the command lists them, so the tests fix order as well as content: mappings in turn by room
// name, and for each the products of its scheme in the mapped space and the spaces below, except
// where a nearer mapping takes over.
class PresentationRooms : public PresentationsTest {
 protected:
  Json set_room(const std::string& presentation, const std::string& room, const std::string& scheme) {
    return ok("presentations_set_room", {{"presentationId", presentation}, {"room", room}, {"schemeId", scheme}});
  }
  std::vector<std::string> resolve(const std::string& presentation) {
    std::vector<std::string> ids;
    for (const Json& p : ok("presentations_resolve", {{"presentationId", presentation}})) ids.push_back(p["id"]);
    return ids;
  }
};

TEST_F(PresentationRooms, SetKeepsTheRowsAndLogsThePreviousScheme) {
  auto b = build();
  const std::string blue = b.scheme("Blue"), green = b.scheme("Green");
  clock().set("2025-03-01T00:00:00Z");
  int64_t before = last_log_id();
  Json first = set_room(default_id, "  Pantry ", blue);
  EXPECT_EQ(first, (Json{{"id", first["id"]},
                         {"presentation_id", default_id},
                         {"room", "Pantry"},
                         {"scheme_id", blue},
                         {"created_at", "2025-03-01T00:00:00+00:00"},
                         {"updated_at", "2025-03-01T00:00:00+00:00"}}));
  // The room had no space: a top-level room space is made for it.
  const auto space = select("SELECT id, kind, parent_id, path FROM spaces WHERE name = 'Pantry'");
  ASSERT_EQ(space.size(), 1u);
  EXPECT_EQ(space[0][1], "room");
  EXPECT_EQ(space[0][3], "/" + space[0][0]);
  EXPECT_EQ(select("SELECT space_id, scheme_id FROM presentation_spaces"),
            (std::vector<std::vector<std::string>>{{space[0][0], blue}}));
  // Even the first mapping is logged as an update of scheme_id, with the JSON text null as the old
  // value and the scheme id in quotes as the new one.
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{"2025-03-01T00:00:00+00:00", "presentation_rooms", first["id"],
                                                    "update", "scheme_id", "null", "\"" + blue + "\"", "manual"}}));

  clock().set("2025-03-02T00:00:00Z");
  before = last_log_id();
  // The room now finds its row, since the name was trimmed when stored: id and created_at stay,
  // the scheme and updated_at change, and presentation_spaces still holds a single row.
  Json second = set_room(default_id, "Pantry", green);
  EXPECT_EQ(second["id"], first["id"]);
  EXPECT_EQ(second["created_at"], first["created_at"]);
  EXPECT_EQ(second["updated_at"], "2025-03-02T00:00:00+00:00");
  EXPECT_EQ(select("SELECT scheme_id, updated_at FROM presentation_spaces"),
            (std::vector<std::vector<std::string>>{{green, "2025-03-02T00:00:00+00:00"}}));
  EXPECT_EQ(log_rows(before)[0].old_value, "\"" + blue + "\"");
  EXPECT_TRUE(events().empty());

  EXPECT_EQ(err("presentations_set_room", {{"presentationId", default_id}, {"room", " "}, {"schemeId", blue}}),
            invalid_input("room cannot be empty"));
  build().sql("UPDATE schemes SET deleted_at = ?1 WHERE id = ?2", ProjectBuilder::kBuiltAt, blue);
  EXPECT_EQ(err("presentations_set_room", {{"presentationId", default_id}, {"room", "Hall"}, {"schemeId", blue}}),
            invalid_input("scheme not found: " + blue));
  // The scheme is live here, so the call gets as far as the foreign key on the presentation. No
  // space named Hall may remain from this call or the one before.
  EXPECT_EQ(err("presentations_set_room", {{"presentationId", "nope"}, {"room", "Hall"}, {"schemeId", green}}),
            app_error("Sqlite", "sqlite error: FOREIGN KEY constraint failed"));
  EXPECT_EQ(one("SELECT COUNT(*) FROM spaces WHERE name = 'Hall'"), "0");
}

TEST_F(PresentationRooms, ClearUsesTheNameAsGivenAndListsByBytes) {
  const std::string scheme = build().scheme("Blue");
  for (const char* room : {"kitchen", "Bath", "Attic"}) set_room(default_id, room, scheme);
  Json rooms = ok("presentations_get_rooms", {{"presentationId", default_id}});
  ASSERT_EQ(rooms.size(), 3u);
  EXPECT_EQ(rooms[0]["room"], "Attic");
  EXPECT_EQ(rooms[2]["room"], "kitchen");
  EXPECT_EQ(ok("presentations_get_rooms", {{"presentationId", "nope"}}), Json::array());

  const auto stamp = meta("updated_at");
  clock().set("2025-09-09T00:00:00Z");
  int64_t before = last_log_id();
  // Clearing does not trim: with its leading space the name matches no row. The call still
  // succeeds, but without a delete, a log row or a new updated_at.
  EXPECT_EQ(ok("presentations_clear_room", {{"presentationId", default_id}, {"room", " Bath"}}), nullptr);
  EXPECT_EQ(last_log_id(), before);
  EXPECT_EQ(meta("updated_at"), stamp);
  EXPECT_EQ(one("SELECT COUNT(*) FROM presentation_rooms"), "3");

  // Without a rooms row the space mapping of that name still goes, silently.
  build().sql("DELETE FROM presentation_rooms WHERE room = 'Attic'");
  ok("presentations_clear_room", {{"presentationId", default_id}, {"room", "Attic"}});
  EXPECT_EQ(last_log_id(), before);
  EXPECT_EQ(one("SELECT COUNT(*) FROM presentation_spaces"), "2");

  const std::string bath_row = rooms[1]["id"];
  ok("presentations_clear_room", {{"presentationId", default_id}, {"room", "Bath"}});
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{"2025-09-09T00:00:00+00:00", "presentation_rooms", bath_row,
                                                    "delete", std::nullopt, std::nullopt, std::nullopt, "manual"}}));
  EXPECT_EQ(meta("updated_at"), "2025-09-09T00:00:00+00:00");
  EXPECT_EQ(one("SELECT COUNT(*) FROM presentation_spaces"), "1");
}

// A floor mapped to A with one room below it mapped to B: the floor's
// products of A (itself and its other rooms), then the room's products of B.
TEST_F(PresentationRooms, NearestMappedSpaceGovernsItsSubtree) {
  auto b = build();
  const std::string floor = b.room("Floor 1");
  b.room("Kitchen", floor);
  b.room("Bath", floor);
  const std::string attic = b.room("Attic");
  const std::string a = b.scheme("A"), bee = b.scheme("B");
  const std::string on_floor = b.product("Lamp", "Floor 1", a);
  const std::string kitchen_a = b.product("Tap", "Kitchen", a);
  // Tile is in Bath but only in scheme A; Bath is governed by B, so it is left out.
  const std::string bath_a_only = b.product("Tile", "Bath", a);
  const std::string bath_b = b.product("Sink", "Bath", bee);
  // Mirror is in both schemes, so it counts under B although the floor's A holds it too.
  const std::string both = b.product("Mirror", "Bath", a);
  b.link(bee, both);
  const std::string attic_a = b.product("Beam", "Attic", a);
  const std::string deleted = b.product("Old", "Kitchen", a);
  b.sql("UPDATE products SET deleted_at = ?1 WHERE id = ?2", ProjectBuilder::kBuiltAt, deleted);
  b.product("Nowhere", std::nullopt, a);
  (void)attic;

  const std::string p = create("Mix");
  set_room(p, "Floor 1", a);
  set_room(p, "Bath", bee);
  // Bath sorts before Floor 1: its group comes first.
  EXPECT_EQ(resolve(p), (std::vector<std::string>{bath_b, both, on_floor, kitchen_a}));
  Json sink = ok("presentations_resolve", {{"presentationId", p}})[0];
  EXPECT_EQ(sink["name"], "Sink");
  EXPECT_EQ(sink.size(), 29u);
  (void)bath_a_only;
  (void)attic_a;

  // A mapping whose space is deleted plays no part; nothing mapped, nothing shown.
  b.sql("UPDATE spaces SET deleted_at = ?1 WHERE name = 'Bath'", ProjectBuilder::kBuiltAt);
  // Mirror does not fall back to the floor's mapping to A: with its space deleted it is in no
  // listed room, and only Lamp and Tap remain.
  EXPECT_EQ(resolve(p), (std::vector<std::string>{on_floor, kitchen_a}));
  // A presentation without mappings and an unknown one both give an empty list, not an error.
  EXPECT_TRUE(resolve(default_id).empty());
  EXPECT_TRUE(resolve("nope").empty());
}

// Two mapped spaces of one path (a damaged tree) both take the spaces of
// that path: a product there is still listed once, under the first mapping.
TEST_F(PresentationRooms, MappingsSharingAPathListAProductOnce) {
  auto b = build();
  const std::string den = b.room("Den");
  const std::string twin = b.room("Twin");
  // Twin now has the path of Den, so each of the two mappings covers both rooms.
  b.sql("UPDATE spaces SET path = (SELECT path FROM spaces WHERE id = ?1) WHERE id = ?2", den, twin);
  const std::string a = b.scheme("A");
  const std::string sofa = b.product("Sofa", "Den", a);
  const std::string rug = b.product("Rug", "Twin", a);
  const std::string p = create("Twins");
  set_room(p, "Den", a);
  set_room(p, "Twin", a);
  // Den's mapping already lists Sofa and Rug; Twin's would give both a second time, and the
  // expected list has two entries, not four.
  EXPECT_EQ(resolve(p), (std::vector<std::string>{sofa, rug}));
}

}  // namespace
}  // namespace mosk::testing
