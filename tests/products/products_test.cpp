// Products: creation with its scheme and code, the visible list, rename,
// delete with pins, reorder, and the strict row reader.
#include <gtest/gtest.h>

#include "products/product_fixture.h"

namespace mosk::testing {
namespace {

// Drives the product commands through ok and err against the seeded project, then reads the tables
// with raw SQL and the change log with log_rows to compare what was stored with what was answered.
// Where stamps matter, the clock is set before the command runs. An id from last_log_id taken
// beforehand limits log_rows to the rows the command itself added. States the commands would not
// produce, such as stale ids or badly typed columns, are written straight into the database first,
// so the order of setup, snapshot and command matters in these tests.
class Products : public ProductTest {};

// The name loses its outer white space, the no-break space included, and a room of nothing but
// spaces counts as no room. The product therefore gets the plain code "01" and a link to the
// active scheme, and no room scheme is made.
TEST_F(Products, CreateWithoutARoomJoinsTheActiveScheme) {
  clock().set("2025-02-03T04:05:06Z");
  // The clock is set in the Z form but stamps are stored with a +00:00 offset, so the expected
  // text is spelled out separately.
  const std::string kNow = "2025-02-03T04:05:06+00:00";
  const auto before = last_log_id();
  Json p = create("  Tap \u00a0", "   ");
  const std::string id = p["id"];
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(p, fresh(id, "01", "Tap", nullptr, 1.0, kNow));
  // The insert is the only row logged: the link to the scheme and the raised sequence number leave
  // no log rows of their own.
  EXPECT_EQ(log_rows(before), std::vector<LogRow>{log(kNow, "products", id, "insert")});
  EXPECT_EQ(meta("updated_at"), kNow);
  EXPECT_EQ(links(id), (Rows{{"Default", "-", "-", "1.0"}}));
  // The stored value is the number the next room-less product takes, without padding: "2" here
  // becomes the code "02" below.
  EXPECT_EQ(meta("next_product_seq"), "2");

  // The image hash is kept as given; the next product goes after it.
  Json q = ok("products_create", {{"name", "Sink"}, {"imageHash", " abc "}});
  EXPECT_EQ(q["image_hash"], " abc ");
  EXPECT_EQ(q["position"], 2.0);
  EXPECT_EQ(q["ref_code"], "02");
  EXPECT_EQ(names(ok("products_list")), (std::vector<std::string>{"Tap", "Sink"}));
}

// A first product in a room brings a whole chain with it: the space, a "Default" scheme for it,
// and a mapping in both presentation_rooms and presentation_spaces. The code is the room's initial
// plus a number counted within that room.
TEST_F(Products, CreateInAnUnmappedRoomMakesItsDefaultScheme) {
  clock().set("2025-02-03T04:05:06Z");
  Json p = create("Worktop", " Kitchen ");
  const std::string id = p["id"];
  EXPECT_EQ(p["room"], "Kitchen");
  EXPECT_EQ(p["ref_code"], "K01");
  EXPECT_EQ(p["position"], 1.0);
  // This id is read once and compared with the product, the scheme and the presentation mapping,
  // which proves that they all point at the same space row.
  const std::string space = one("SELECT id FROM spaces WHERE name = 'Kitchen' AND kind = 'room'");
  EXPECT_EQ(one("SELECT space_id FROM products WHERE id = '" + id + "'"), space);
  const std::string made = one("SELECT id FROM schemes WHERE room = 'Kitchen'");
  EXPECT_EQ(select("SELECT name, space_id, position, updated_by FROM schemes WHERE id = '" + made + "'"),
            (Rows{{"Default", space, "1.0", "solo"}}));
  // The seeded presentation maps no room, so the whole table can be compared without a filter.
  EXPECT_EQ(select("SELECT presentation_id, room, scheme_id FROM presentation_rooms"),
            (Rows{{presentation, "Kitchen", made}}));
  EXPECT_EQ(select("SELECT presentation_id, space_id, scheme_id FROM presentation_spaces"),
            (Rows{{presentation, space, made}}));
  EXPECT_EQ(links(id), (Rows{{"Default", "Kitchen", "-", "1.0"}}));
  // Made once and only one change-log row.
  EXPECT_EQ(select("SELECT COUNT(*) FROM events"), (Rows{{"1"}}));

  // The second product finds the mapping made by the first and reuses its scheme, so the number
  // and the position go on from there instead of starting again.
  Json second = create("Tap", "Kitchen");
  EXPECT_EQ(second["ref_code"], "K02");
  EXPECT_EQ(second["position"], 2.0);
  EXPECT_EQ(select("SELECT COUNT(*) FROM schemes WHERE room = 'Kitchen'"), (Rows{{"1"}}));
  EXPECT_EQ(names(ok("products_list")), (std::vector<std::string>{"Worktop", "Tap"}));
}

// Deleting A2 frees position 2, which A3 then takes instead of 3. Hall starts again at 1, and so
// does the room-less product, because it goes into the active scheme and not into a room's.
TEST_F(Products, PositionsCountOnlyTheTargetSchemesLiveProducts) {
  create("A1", "Bath");
  const std::string gone = create_id("A2", "Bath");
  ok("products_delete", {{"id", gone}});
  EXPECT_EQ(create("A3", "Bath")["position"], 2.0);
  EXPECT_EQ(create("B1", "Hall")["position"], 1.0);
  EXPECT_EQ(create("B2", "Hall")["position"], 2.0);
  EXPECT_EQ(create("Loose")["position"], 1.0);
}

// With no presentation to map the room in, no scheme is made for Bath and the product joins the
// active scheme instead. It keeps its room, though, and that room is what hides it from the
// visible list.
TEST_F(Products, WithoutAnActivePresentationARoomedProductIsListedOnlyInAll) {
  build().sql("DELETE FROM meta WHERE key = 'active_presentation_id'");
  const std::string roomed = create_id("Roomed", "Bath");
  create("Loose");
  EXPECT_EQ(links(roomed), (Rows{{"Default", "-", "-", "1.0"}}));
  EXPECT_EQ(select("SELECT COUNT(*) FROM schemes"), (Rows{{"1"}}));
  EXPECT_EQ(names(ok("products_list")), std::vector<std::string>{"Loose"});
  EXPECT_EQ(names(ok("products_list_all")), (std::vector<std::string>{"Roomed", "Loose"}));
}

TEST_F(Products, AnActiveSchemeThatIsGoneFallsBackToTheFirstLiveScheme) {
  const std::string later = build().scheme("Later");
  // Position 5 puts this scheme behind the seeded one, so the fallback has a single right answer
  // in both rounds.
  build().sql("UPDATE schemes SET position = 5 WHERE id = ?1", later);
  // Two kinds of stale id are tried: one that matches no row, and one whose row exists but is
  // marked deleted. A lookup by id alone would accept the second.
  for (const std::string stale : {"no-such-scheme", "deleted"}) {
    std::string active = stale;
    if (stale == "deleted") {
      active = build().scheme("Deleted");
      // Any non-null deleted_at marks the scheme as deleted; the value need not be a real stamp.
      build().sql("UPDATE schemes SET deleted_at = 't' WHERE id = ?1", active);
    }
    build().sql("UPDATE meta SET value = ?1 WHERE key = 'active_scheme_id'", active);
    const std::string id = create_id("P " + stale);
    EXPECT_EQ(select("SELECT scheme_id FROM scheme_products WHERE product_id = '" + id + "'"), (Rows{{scheme}}))
        << stale;
  }
  // No live scheme at all: the lookup's no-row error, nothing written.
  build().sql("UPDATE schemes SET deleted_at = 't'");
  const auto before = select("SELECT COUNT(*) FROM products");
  EXPECT_EQ(err("products_create", {{"name", "Orphan"}}), kNoRows);
  EXPECT_EQ(select("SELECT COUNT(*) FROM products"), before);
}

TEST_F(Products, ARoomCodeAtTheTopOfTheRangeRefusesTheNextCodeCleanly) {
  const std::string typed = create_id("Typed", "Kitchen");
  // This is the largest signed 64-bit number, so adding one would overflow. Changing only the
  // product row is enough to affect the next code, which shows that room codes are numbered from
  // the codes in use.
  build().sql("UPDATE products SET ref_code = 'K9223372036854775807' WHERE id = ?1", typed);
  const auto before = last_log_id();
  EXPECT_EQ(err("products_create", {{"name", "Next"}, {"room", "Kitchen"}}),
            invalid("reference code number out of range"));
  EXPECT_EQ(select("SELECT COUNT(*) FROM products"), (Rows{{"1"}}));
  // Together with the unchanged product count, this shows that a refused creation leaves neither a
  // product nor a log row behind.
  EXPECT_EQ(last_log_id(), before);
  // Other rooms and the plain sequence are unaffected.
  EXPECT_EQ(create("Elsewhere", "Bath")["ref_code"], "B01");
}

// Creation reports an empty name even with no project open, and only a usable name gets as far as
// the project check. Rename checks in the opposite order, so swapping the checks in either command
// changes which error the caller sees.
TEST_F(Products, NamesAreCheckedBeforeTheProject) {
  ok("file_close");
  EXPECT_EQ(err("products_create", {{"name", " \t"}}), invalid("product name cannot be empty"));
  EXPECT_EQ(err("products_create", {{"name", "Tap"}}), kNoProject);
  // A rename looks at the project first.
  EXPECT_EQ(err("products_rename", {{"id", "x"}, {"newName", " "}}), kNoProject);
  for (const char* cmd : {"products_list", "products_list_all", "matrix_rows", "products_count_by_category"})
    EXPECT_EQ(err(cmd), kNoProject) << cmd;
}

TEST_F(Products, RenameTrimsAndIgnoresTheSameName) {
  clock().set("2025-02-03T04:05:06Z");
  const std::string id = create_id("Tap");
  const std::string stamp = *meta("updated_at");
  // The clock moves on before the rename that changes nothing, so that an unwanted write would
  // show up as a March stamp.
  clock().set("2025-03-01T00:00:00.5Z");
  const auto before = last_log_id();
  Json same = ok("products_rename", {{"id", id}, {"newName", " Tap "}});
  EXPECT_EQ(same["updated_at"], "2025-02-03T04:05:06+00:00");
  EXPECT_EQ(last_log_id(), before);
  EXPECT_EQ(meta("updated_at"), stamp);

  Json renamed = ok("products_rename", {{"id", id}, {"newName", "  Mixer \"tap\" "}});
  // A fraction of a second is written with three digits, while the whole second above has no
  // fraction at all.
  const std::string kNow = "2025-03-01T00:00:00.500+00:00";
  EXPECT_EQ(renamed["name"], "Mixer \"tap\"");
  EXPECT_EQ(renamed["updated_at"], kNow);
  // Old and new values are logged as JSON text: Tap is stored with its quotes, and the quotes
  // inside the new name are escaped.
  EXPECT_EQ(log_rows(before), std::vector<LogRow>{log(kNow, "products", id, "update", "name", "\"Tap\"",
                                                      "\"Mixer \\\"tap\\\"\"")});
  EXPECT_EQ(meta("updated_at"), kNow);

  // The ideographic space is trimmed like any other white space, which leaves an empty name.
  EXPECT_EQ(err("products_rename", {{"id", id}, {"newName", "\u3000"}}), invalid("product name cannot be empty"));
  EXPECT_EQ(err("products_rename", {{"id", "nope"}, {"newName", "X"}}), kNoRows);
  ok("products_delete", {{"id", id}});
  // A deleted product gives the same error as an unknown id, since rename looks only at live
  // products.
  EXPECT_EQ(err("products_rename", {{"id", id}, {"newName", "X"}}), kNoRows);
}

TEST_F(Products, DeleteRemovesLinksAndLogsTheLivePins) {
  const std::string id = create_id("Lamp", "Hall");
  const std::string other = create_id("Chair");
  const std::string pin1 = plan_pin(build(), id, version, 2);
  const std::string pin2 = plan_pin(build(), id, version, 1);
  // This pin was deleted earlier, so it must stay out of the logged list and keep its old stamp.
  const std::string old_pin = plan_pin(build(), id, version, 5, /*deleted=*/true);
  clock().set("2025-02-03T04:05:06Z");
  const std::string kNow = "2025-02-03T04:05:06+00:00";
  const auto before = last_log_id();
  EXPECT_EQ(ok("products_delete", {{"id", id}}), nullptr);
  // The pins come first, in one row with "*" as the row id and a JSON array of their ids as the
  // new value; the product's own row follows.
  EXPECT_EQ(log_rows(before),
            (std::vector<LogRow>{log(kNow, "plan_pins", "*", "delete", {}, {}, "[\"" + pin1 + "\",\"" + pin2 + "\"]"),
                                 log(kNow, "products", id, "delete")}));
  // The product row stays and is only marked deleted, whereas its scheme links are really removed.
  EXPECT_EQ(select("SELECT deleted_at, updated_at FROM products WHERE id = '" + id + "'"), (Rows{{kNow, kNow}}));
  EXPECT_EQ(links(id), Rows{});
  // The two fresh pins share one stamp, so the query falls back to sorting by id, and min and max
  // give the expected order whichever id is smaller.
  EXPECT_EQ(select("SELECT id, deleted_at FROM plan_pins ORDER BY deleted_at, id"),
            (Rows{{old_pin, std::string(ProjectBuilder::kBuiltAt)}, {std::min(pin1, pin2), kNow},
                  {std::max(pin1, pin2), kNow}}));
  EXPECT_EQ(names(ok("products_list_all")), std::vector<std::string>{"Chair"});

  // Without pins only the product's row; a deleted product is not found.
  const auto mid = last_log_id();
  ok("products_delete", {{"id", other}});
  EXPECT_EQ(log_rows(mid), std::vector<LogRow>{log(kNow, "products", other, "delete")});
  EXPECT_EQ(err("products_delete", {{"id", other}}), invalid("product not found: " + other));
}

TEST_F(Products, ReorderRenumbersTheVisibleSet) {
  const std::string a = create_id("A"), b = create_id("B"), c = create_id("C", "Bath");
  // Live but not visible: keeps its position and stays out of the id set.
  build().sql("DELETE FROM presentation_rooms");
  const std::string hidden = c;
  EXPECT_EQ(names(ok("products_list")), (std::vector<std::string>{"A", "B"}));

  EXPECT_EQ(err("products_reorder", {{"orderedIds", {a}}}),
            invalid("products_reorder: id set mismatch (actual: 2 ids, requested: 1 ids)"));
  // An extra id is refused even though its product is live, because the request must match the
  // visible set.
  EXPECT_EQ(err("products_reorder", {{"orderedIds", {a, b, hidden}}}),
            invalid("products_reorder: id set mismatch (actual: 2 ids, requested: 3 ids)"));

  clock().set("2025-02-03T04:05:06Z");
  const auto before = last_log_id();
  Json list = ok("products_reorder", {{"orderedIds", {b, a, b}}});
  // The repeated id ends at its last place.
  EXPECT_EQ(names(list), (std::vector<std::string>{"A", "B"}));
  // Positions follow the place in the request: B gets 1, A gets 2, then B is overwritten with 3,
  // which leaves 1 unused. C still has the 1 it got in its own scheme.
  EXPECT_EQ(select("SELECT name, position FROM products ORDER BY name"),
            (Rows{{"A", "2.0"}, {"B", "3.0"}, {"C", "1.0"}}));
  // The log keeps the request as sent, with the repeated id.
  EXPECT_EQ(log_rows(before), std::vector<LogRow>{log("2025-02-03T04:05:06+00:00", "products", "*", "reorder", {}, {},
                                                      "[\"" + b + "\",\"" + a + "\",\"" + b + "\"]")});
}

// With no products, an empty request matches the empty visible set and is still logged, as "[]"
// and not as a missing value.
TEST_F(Products, ReorderOfNothingLogsAnEmptyList) {
  EXPECT_EQ(ok("products_reorder", {{"orderedIds", Json::array()}}), Json::array());
  EXPECT_EQ(log_rows().back().new_value, "[]");
}

TEST_F(Products, TheRowReaderIsStrict) {
  const std::string id = create_id("Tap");
  // A value of another class in a text column (a blob: text affinity turns
  // numbers into text), or text that is not UTF-8, fails the list.
  build().sql("UPDATE products SET room = X'3132' WHERE id = ?1", id);
  EXPECT_EQ(err("products_list_all")["tag"], "Sqlite");
  // The cast keeps the value a text, and the byte FF never occurs in UTF-8, so only the decoding
  // can fail. The room is set back to NULL so that the earlier blob cannot cause the error.
  build().sql("UPDATE products SET room = NULL, name = CAST(X'4142FF' AS TEXT) WHERE id = ?1", id);
  EXPECT_EQ(err("products_list_all")["tag"], "Sqlite");
  // An integer in a number column reads as its value; a real in a flag does not.
  build().sql("UPDATE products SET name = 'Tap', waste_factor_pct = 3 WHERE id = ?1", id);
  EXPECT_EQ(ok("products_list_all")[0]["waste_factor_pct"], 3.0);
  // 1.5 cannot become an integer without loss, so it is stored as a real, and the flag refuses it.
  build().sql("UPDATE products SET goal_enabled = 1.5 WHERE id = ?1", id);
  EXPECT_EQ(err("products_list_all")["tag"], "Sqlite");
}

TEST_F(Products, VisibilityFollowsAnyMappingOfTheActivePresentation) {
  const std::string shown = build().scheme("Shown", std::string("Bath"));
  const std::string elsewhere = build().scheme("Elsewhere", std::string("Hall"));
  build().presentation_room(presentation, "Bath", shown);
  // Linked to a mapped scheme of another room: still visible.
  build().product("Via Bath", std::string("Office"), shown);
  build().product("Unmapped", std::string("Hall"), elsewhere);
  build().product("Room-less");
  build().product("Empty room", std::string(""));
  const std::string other = build().presentation("Other");
  // The mapping belongs to the presentation that is not active, so it must not make "Unmapped"
  // visible yet.
  build().presentation_room(other, "Hall", elsewhere);
  EXPECT_EQ(names(ok("products_list")), (std::vector<std::string>{"Via Bath", "Room-less"}));
  // Switching the active presentation swaps the two roomed products, while the room-less one needs
  // no mapping and stays.
  build().sql("UPDATE meta SET value = ?1 WHERE key = 'active_presentation_id'", other);
  EXPECT_EQ(names(ok("products_list")), (std::vector<std::string>{"Unmapped", "Room-less"}));
  EXPECT_EQ(ok("products_list_all").size(), 4u);
}

}  // namespace
}  // namespace mosk::testing
