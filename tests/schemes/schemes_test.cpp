// The scheme commands: names per room, links of a new scheme, deletion with
// its products and presentation mappings, and the active scheme.
#include <gtest/gtest.h>

#include "json/record.h"
#include "support/answers.h"
#include "support/harness.h"

namespace mosk::testing {
namespace schemes_schemes_test {

using Rows = std::vector<std::vector<std::string>>;

const std::string kLastScheme = "Cannot delete the last scheme \u2014 every project needs at least one.";

class Schemes : public HarnessTest {
 protected:
  void SetUp() override {
    // The seeded project comes with one live scheme, which is also the active one. Its id is kept
    // because it differs from project to project.
    open_seeded();
    default_id = *meta("active_scheme_id");
  }
  // A null room makes a project-wide scheme.
  Json create(const std::string& name, const Json& room = nullptr) {
    return ok("schemes_create", {{"name", name}, {"room", room}});
  }
  std::vector<std::string> names(const Json& list) {
    std::vector<std::string> out;
    for (const Json& s : list) out.push_back(s["name"]);
    return out;
  }
  // Reads the link rows straight from the database, ordered by product name so that they can be
  // compared as a list. SQL nulls arrive as the text NULL.
  Rows links(const std::string& scheme_id) {
    return build().select("SELECT p.name, sp.chosen_alt_id, sp.position, sp.created_at FROM scheme_products sp "
                          "JOIN products p ON p.id = sp.product_id WHERE sp.scheme_id = '" + scheme_id +
                          "' ORDER BY p.name");
  }
  std::string default_id;
};

TEST_F(Schemes, CreateTrimsNamesAndKeepsThemUniquePerRoom) {
  // With no file open, a blank name is still what gets reported, so the name is checked before a
  // project is needed.
  ok("file_close");
  EXPECT_EQ(err("schemes_create", {{"name", "  "}, {"room", nullptr}}), invalid("scheme name cannot be empty"));
  EXPECT_EQ(err("schemes_rename", {{"id", "x"}, {"newName", "\t"}}), invalid("scheme name cannot be empty"));
  open_seeded();
  // The file was closed and opened anew, so the id stored by SetUp is read again.
  default_id = *meta("active_scheme_id");

  clock().set("2025-02-03T04:05:06Z");
  const std::string kNow = "2025-02-03T04:05:06+00:00";
  const auto log_before = last_log_id();
  // The name is stored without its outer spaces, and the first scheme of a room gets position 1.
  Json a = create("  Scheme A ", "Kitchen");
  const std::string a_id = a["id"];
  EXPECT_EQ(a, (Json{{"id", a_id}, {"name", "Scheme A"}, {"description", nullptr}, {"position", 1.0},
                     {"room", "Kitchen"}, {"created_at", kNow}, {"updated_at", kNow}}));
  // An insert is logged as one row without field or values.
  EXPECT_EQ(log_rows(log_before), (std::vector<LogRow>{{kNow, "schemes", a_id, "insert", std::nullopt, std::nullopt,
                                                       std::nullopt, "manual"}}));
  EXPECT_EQ(meta("updated_at"), kNow);

  EXPECT_EQ(err("schemes_create", {{"name", "Scheme A"}, {"room", "Kitchen"}}),
            invalid("A scheme named 'Scheme A' already exists in this room."));
  // Names are compared by case, so this one is free. It is the second in Kitchen and gets position
  // 2, while Bath below starts its own count at 1.
  EXPECT_EQ(create("scheme a", "Kitchen")["position"], 2.0);
  EXPECT_EQ(create("Scheme A", "Bath")["position"], 1.0);
  // The project-wide group: after the initial scheme at position 0.
  EXPECT_EQ(create("Scheme A")["position"], 1.0);
  // Leaving out the room means the project-wide group, where the seeded scheme already has this
  // name. The message speaks of a room all the same.
  EXPECT_EQ(err("schemes_create", {{"name", "Default"}}), invalid("A scheme named 'Default' already exists in this room."));
  EXPECT_EQ(build().select("SELECT COUNT(*) FROM scheme_products"), (Rows{{"0"}}));
}

TEST_F(Schemes, ANewRoomSchemeIncludesTheProductsItsRoomHolds) {
  const std::string a = build().scheme("A", std::string("Kitchen"));
  const std::string other = build().scheme("O", std::string("Bath"));
  const std::string held = build().product("Held", std::string("Kitchen"), a);
  // A chosen alternative is set on the old link to show that it does not carry over to the new
  // scheme.
  build().sql("UPDATE scheme_products SET chosen_alt_id = 'alt-x' WHERE product_id = ?1", held);
  build().sql("UPDATE products SET position = 4.5 WHERE id = ?1", held);
  build().product("Loose", std::string("Kitchen"));                 // no scheme holds it
  build().product("Elsewhere", std::string("Kitchen"), other);      // held by another room's scheme only
  // This one is held by the right scheme, but the product itself is deleted.
  const std::string gone = build().product("Gone", std::string("Kitchen"), a);
  build().sql("UPDATE products SET deleted_at = 't' WHERE id = ?1", gone);
  build().product("Lower", std::string("kitchen"), a);              // another room name

  clock().set("2025-02-03T04:05:06Z");
  Json b = create("B", "Kitchen");
  EXPECT_EQ(b["position"], 2.0);
  // Of the five products only one qualifies: live, in exactly this room and held by a scheme of
  // this room. Its new link takes the product's own position 4.5, has no chosen alternative and is
  // stamped with the current time.
  EXPECT_EQ(links(b["id"]), (Rows{{"Held", "NULL", "4.5", "2025-02-03T04:05:06+00:00"}}));
  // A project-wide scheme includes nothing.
  EXPECT_EQ(links(create("Wide")["id"]), Rows{});
}

TEST_F(Schemes, PositionsCountLiveSchemesOnly) {
  create("One", "Hall");
  Json two = create("Two", "Hall");
  EXPECT_EQ(two["position"], 2.0);
  ok("schemes_delete", {{"id", two["id"]}});
  // The deleted scheme had position 2. It no longer counts, so the next scheme gets 2 again and
  // not 3.
  EXPECT_EQ(create("Three", "Hall")["position"], 2.0);
}

TEST_F(Schemes, RenameLogsRealChangesOnly) {
  const std::string id = create("Calm", "Kitchen")["id"];
  create("Bold", "Kitchen");
  const std::string other_room = create("Warm", "Bath")["id"];
  // Marks the log after the three creations, so that the rows read below come from renames only.
  const auto log_before = last_log_id();
  const auto stamp = meta("updated_at");
  clock().set("2025-03-01T00:00:00Z");

  // After trimming, the new name equals the old one. Nothing is written: no log row, and the
  // project's stamp stays although the clock has moved.
  Json same = ok("schemes_rename", {{"id", id}, {"newName", "  Calm "}});
  EXPECT_EQ(same["name"], "Calm");
  EXPECT_TRUE(log_rows(log_before).empty());
  EXPECT_EQ(meta("updated_at"), stamp);

  EXPECT_EQ(err("schemes_rename", {{"id", id}, {"newName", "Bold"}}),
            invalid("A scheme named 'Bold' already exists in this room."));
  // The name is taken in Kitchen but free in Bath. This rename writes the first of the two log
  // rows counted below.
  EXPECT_EQ(ok("schemes_rename", {{"id", other_room}, {"newName", "Bold"}})["name"], "Bold");

  Json renamed = ok("schemes_rename", {{"id", id}, {"newName", "CALM \"quiet\""}});
  EXPECT_EQ(renamed["name"], "CALM \"quiet\"");
  EXPECT_EQ(renamed["updated_at"], "2025-03-01T00:00:00+00:00");
  auto rows = log_rows(log_before);
  ASSERT_EQ(rows.size(), 2u);
  // Old and new values are logged as JSON text, which is why the plain name has quotes around it
  // and the quotes inside the new name are escaped.
  EXPECT_EQ(rows[1], (LogRow{"2025-03-01T00:00:00+00:00", "schemes", id, "update", "name", "\"Calm\"",
                             R"("CALM \"quiet\"")", "manual"}));
  EXPECT_EQ(meta("updated_at"), "2025-03-01T00:00:00+00:00");

  ok("schemes_delete", {{"id", id}});
  // A deleted scheme and an unknown id give the same error.
  EXPECT_EQ(err("schemes_rename", {{"id", id}, {"newName", "Again"}}), kNoRows);
  EXPECT_EQ(err("schemes_rename", {{"id", "missing"}, {"newName", "Again"}}), kNoRows);
}

TEST_F(Schemes, ListsByRoomInByteOrder) {
  create("k2", "kitchen");
  create("K1", "Kitchen");
  create("K2", "Kitchen");
  create("Wide");
  // Project-wide schemes come first, then the rooms in byte order. Upper case sorts before lower
  // case, so Kitchen precedes kitchen although k2 was created first.
  EXPECT_EQ(names(ok("schemes_list")), (std::vector<std::string>{"Default", "Wide", "K1", "K2", "k2"}));
  EXPECT_EQ(names(ok("schemes_list_for_room", {{"room", "Kitchen"}})), (std::vector<std::string>{"K1", "K2"}));
  EXPECT_EQ(names(ok("schemes_list_for_room", {{"room", nullptr}})), (std::vector<std::string>{"Default", "Wide"}));
  // An absent room means the same as null: the project-wide group, not every scheme.
  EXPECT_EQ(names(ok("schemes_list_for_room", Json::object())), (std::vector<std::string>{"Default", "Wide"}));
  // A room that no scheme names is not an error and gives an empty list.
  EXPECT_EQ(ok("schemes_list_for_room", {{"room", "Attic"}}), Json::array());
}

TEST_F(Schemes, TheLastSchemeIsCheckedBeforeTheId) {
  EXPECT_EQ(err("schemes_delete", {{"id", default_id}}), invalid(kLastScheme));
  // With one live scheme left, even an unknown id gets the last-scheme message, because the count
  // is checked first.
  EXPECT_EQ(err("schemes_delete", {{"id", "missing"}}), invalid(kLastScheme));
  // A second live scheme in any room lifts the block, so the check of the id is reached.
  const std::string k = create("K", "Kitchen")["id"];
  EXPECT_EQ(err("schemes_delete", {{"id", "missing"}}), invalid("scheme not found: missing"));
  ok("schemes_delete", {{"id", k}});
  // This id is deleted already, but only one live scheme remains again, so the first check answers
  // before the id is looked at.
  EXPECT_EQ(err("schemes_delete", {{"id", k}}), invalid(kLastScheme));
}

TEST_F(Schemes, DeleteTakesExclusiveProductsAndRepointsPresentations) {
  const std::string k1 = build().scheme("K1", std::string("Kitchen"));
  const std::string k2 = build().scheme("K2", std::string("Kitchen"));
  const std::string b1 = build().scheme("B1", std::string("Bath"));
  const std::string only = build().product("Only", std::string("Kitchen"), k1);
  const std::string shared = build().product("Shared", std::string("Kitchen"), k1);
  // Shared belongs to both kitchen schemes, so it must survive the deletion of the first.
  build().link(k2, shared);
  const std::string stale = build().product("Stale", std::string("Kitchen"), k1);
  const std::string dead_scheme = build().scheme("Dead", std::string("Kitchen"));
  // The other scheme that holds this product is about to be deleted. A dead scheme does not keep a
  // product alive, so it counts as exclusive to K1.
  build().link(dead_scheme, stale);
  build().sql("UPDATE schemes SET deleted_at = 't' WHERE id = ?1", dead_scheme);
  const std::string gone = build().product("Gone", std::string("Kitchen"), k1);
  // Deleted beforehand with a mark of its own, to show that the scheme's deletion does not
  // overwrite it.
  build().sql("UPDATE products SET deleted_at = 'earlier' WHERE id = ?1", gone);
  build().alternative(only, "Alt");

  // Counts what a deletion would take along: Only and Stale. Shared has another live scheme and
  // Gone is deleted already.
  EXPECT_EQ(ok("schemes_delete_preview", {{"id", k1}}), 2);
  // The preview answers 0 for an unknown or a deleted scheme, where the deletion itself would
  // refuse.
  EXPECT_EQ(ok("schemes_delete_preview", {{"id", "missing"}}), 0);
  EXPECT_EQ(ok("schemes_delete_preview", {{"id", dead_scheme}}), 0);

  const std::string pres = *meta("active_presentation_id");
  const std::string other = build().presentation("Other");
  build().presentation_room(pres, "Kitchen", k1);
  build().presentation_room(other, "Kitchen", k1);
  build().presentation_room(other, "Bath", b1);
  // K1 is made active so that its deletion has to choose a successor.
  ok("schemes_set_active", {{"id", k1}});

  clock().set("2025-04-01T00:00:00Z");
  const std::string kNow = "2025-04-01T00:00:00+00:00";
  const auto log_before = last_log_id();
  EXPECT_EQ(ok("schemes_delete", {{"id", k1}}), Json(nullptr));

  auto rows = log_rows(log_before);
  // The products share one row, written before the row of the scheme.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].table, "products");
  EXPECT_EQ(rows[0].row_id, "*");
  EXPECT_EQ(rows[0].op, "delete");
  EXPECT_EQ(rows[0].field, std::nullopt);
  // The new value is a JSON array with the ids of the deleted products. Both lists are sorted
  // before the comparison because the order of the ids is not part of the rule.
  Json deleted = json::parse(*rows[0].new_value);
  auto deleted_ids = deleted.get<std::vector<std::string>>();
  std::sort(deleted_ids.begin(), deleted_ids.end());
  std::vector<std::string> expected_ids{only, stale};
  std::sort(expected_ids.begin(), expected_ids.end());
  EXPECT_EQ(deleted_ids, expected_ids);
  EXPECT_EQ(rows[1], (LogRow{kNow, "schemes", k1, "delete", std::nullopt, std::nullopt, std::nullopt, "manual"}));
  EXPECT_EQ(meta("updated_at"), kNow);

  // The two exclusive products get the deletion time in both columns. Gone keeps its earlier mark,
  // and the build time left on Gone and Shared shows that their rows were not written at all.
  EXPECT_EQ(build().select("SELECT name, deleted_at, updated_at FROM products ORDER BY name"),
            (Rows{{"Gone", "earlier", std::string(ProjectBuilder::kBuiltAt)},
                  {"Only", kNow, kNow},
                  {"Shared", "NULL", std::string(ProjectBuilder::kBuiltAt)},
                  {"Stale", kNow, kNow}}));
  // The alternative of a deleted product stays live; the deletion stops at the product row.
  EXPECT_EQ(build().select("SELECT COUNT(*) FROM alternatives WHERE deleted_at IS NULL"), (Rows{{"1"}}));
  // The links of the scheme are really removed, while the scheme and its products are only marked
  // as deleted.
  EXPECT_EQ(build().select("SELECT COUNT(*) FROM scheme_products WHERE scheme_id = '" + k1 + "'"), (Rows{{"0"}}));
  EXPECT_EQ(build().select("SELECT scheme_id FROM scheme_products WHERE product_id = '" + shared + "'"), (Rows{{k2}}));
  EXPECT_EQ(build().select("SELECT deleted_at, updated_at FROM schemes WHERE id = '" + k1 + "'"), (Rows{{kNow, kNow}}));
  // Both presentations now show K2 for the kitchen; Bath is untouched.
  EXPECT_EQ(build().select("SELECT room, scheme_id, updated_at FROM presentation_rooms ORDER BY presentation_id = '" +
                           pres + "' DESC, room"),
            (Rows{{"Kitchen", k2, kNow}, {"Bath", b1, std::string(ProjectBuilder::kBuiltAt)}, {"Kitchen", k2, kNow}}));
  // The active scheme moves to the project's first live scheme, wherever it is.
  EXPECT_EQ(meta("active_scheme_id"), default_id);

  // Without another live scheme in the room, the mapping goes.
  ok("schemes_delete", {{"id", k2}});
  EXPECT_EQ(build().select("SELECT room FROM presentation_rooms"), (Rows{{"Bath"}}));
  // Shared went this time, since K2 was the last live scheme that held it.
  EXPECT_EQ(build().select("SELECT deleted_at FROM products WHERE id = '" + shared + "'"),
            (Rows{{"2025-04-01T00:00:00+00:00"}}));
  // No product deleted: no products row in the log.
  const auto before_b1 = last_log_id();
  ok("schemes_delete", {{"id", b1}});
  // The one row is that of the scheme itself.
  EXPECT_EQ(log_rows(before_b1).size(), 1u);
  EXPECT_EQ(meta("active_scheme_id"), default_id);
}

TEST_F(Schemes, FirstLiveSchemeBecomesActiveByPositionThenCreation) {
  // Moves the seeded scheme from position 0 to the end, so that the order of the two new ones
  // decides.
  build().sql("UPDATE schemes SET position = 5 WHERE id = ?1", default_id);
  const std::string k = create("K", "Kitchen")["id"];  // position 1
  // Both new schemes have position 1 in their rooms. The later clock gives them different creation
  // times, which breaks the tie in favour of K.
  clock().advance_ms(1000);
  const std::string b = create("B", "Bath")["id"];     // position 1, created later
  ok("schemes_set_active", {{"id", default_id}});
  // Deleting the active scheme hands the role to the first live one by position, whatever its
  // room.
  ok("schemes_delete", {{"id", default_id}});
  EXPECT_EQ(meta("active_scheme_id"), k);
  // An active scheme that is not the deleted one stays.
  ok("schemes_delete", {{"id", b}});
  EXPECT_EQ(meta("active_scheme_id"), k);
}

TEST_F(Schemes, ActiveSchemeFollowsThePresentation) {
  // A new project's presentation maps no room: the first live scheme.
  EXPECT_EQ(ok("schemes_get_active")["id"], default_id);
  const std::string pres = *meta("active_presentation_id");
  const std::string bath = create("B", "bathroom")["id"];
  const std::string kitchen = create("K", "Kitchen")["id"];
  // The bathroom is mapped first, so a result that followed insertion order would be the wrong
  // one.
  build().presentation_room(pres, "bathroom", bath);
  build().presentation_room(pres, "Kitchen", kitchen);
  EXPECT_EQ(ok("schemes_get_active")["id"], kitchen);  // "Kitchen" sorts before "bathroom"
  // A deleted mapped scheme is returned all the same; an unknown one gives null.
  build().sql("UPDATE schemes SET deleted_at = 't' WHERE id = ?1", kitchen);
  EXPECT_EQ(ok("schemes_get_active")["id"], kitchen);
  // Foreign keys are switched off for one statement, as the mapping is to name a scheme that does
  // not exist.
  build().sql("PRAGMA foreign_keys = OFF");
  build().sql("UPDATE presentation_rooms SET scheme_id = 'ghost' WHERE room = 'Kitchen'");
  build().sql("PRAGMA foreign_keys = ON");
  EXPECT_EQ(ok("schemes_get_active"), Json(nullptr));
  // Without an active presentation: the first live scheme; with none live, an error.
  build().sql("DELETE FROM meta WHERE key = 'active_presentation_id'");
  // Without the entry the room mappings are not used, and the seeded scheme at position 0 is the
  // first live one.
  EXPECT_EQ(ok("schemes_get_active")["id"], default_id);
  build().sql("UPDATE schemes SET deleted_at = 't'");
  // With no live scheme left there is nothing to fall back on, and the command fails instead of
  // answering null.
  EXPECT_EQ(err("schemes_get_active"), kNoRows);
}

TEST_F(Schemes, SetActiveStoresAnyIdAndAnswersWhatItNames) {
  const std::string k = create("K", "Kitchen")["id"];
  const std::string gone = create("Gone", "Kitchen")["id"];
  ok("schemes_delete", {{"id", gone}});
  // Log position and project stamp are taken after the setup and compared at the end: choosing the
  // active scheme is neither logged nor counted as a change of the project.
  const auto log_before = last_log_id();
  const auto stamp = meta("updated_at");
  // An id that names no scheme: null, and stored all the same.
  EXPECT_EQ(ok("schemes_set_active", {{"id", "missing"}}), Json(nullptr));
  EXPECT_EQ(meta("active_scheme_id"), "missing");
  // A deleted scheme is found and stored.
  Json deleted = ok("schemes_set_active", {{"id", gone}});
  // The deleted scheme comes back in full, so the answer depends on whether the row exists and not
  // on whether it is live.
  EXPECT_EQ(deleted["id"], gone);
  EXPECT_EQ(deleted["name"], "Gone");
  EXPECT_EQ(meta("active_scheme_id"), gone);
  Json set = ok("schemes_set_active", {{"id", k}});
  EXPECT_EQ(set["id"], k);
  EXPECT_EQ(set["name"], "K");
  EXPECT_EQ(meta("active_scheme_id"), k);
  EXPECT_TRUE(log_rows(log_before).empty());
  EXPECT_EQ(meta("updated_at"), stamp);
  // Without the entry nothing is stored.
  build().sql("DELETE FROM meta WHERE key = 'active_scheme_id'");
  // The scheme is still found and returned, but the command only updates an existing entry and
  // does not create one, so the entry stays absent.
  EXPECT_EQ(ok("schemes_set_active", {{"id", k}})["id"], k);
  EXPECT_EQ(meta("active_scheme_id"), std::nullopt);
}

}  // namespace
}  // namespace mosk::testing
