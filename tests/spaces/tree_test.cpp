// The space tree commands and the room lookup.
#include <gtest/gtest.h>

#include "json/record.h"
#include "spaces/tree.h"
#include "state/project_access.h"
#include "support/harness.h"

namespace mosk::testing {
namespace spaces_tree_test {

// Adds the prefix that the Invalid errors carry in their message, so tests spell out only the
// specific part.
Json invalid(const std::string& text) { return app_error("Invalid", "invalid input: " + text); }
// The answer for an id that is missing and also for one that is marked deleted; callers cannot
// tell the two apart.
const Json kNoRows = app_error("Sqlite", "sqlite error: Query returned no rows");

// The space tree is stored as rows with a path of ids, such as "/house/ground", and a depth
// counted from 0. The tests build trees through the commands, then check both the answers and the
// stored rows. SetUp opens a seeded project, so a test of the closed state has to close it first.
class SpaceTree : public HarnessTest {
 protected:
  void SetUp() override { open_seeded(); }
  // The parent is Json so that an id taken from an earlier answer, a string or null can be passed;
  // null makes a top-level space.
  Json create(const std::string& name, const std::string& kind = "floor", const Json& parent = nullptr) {
    return ok("spaces_create", {{"name", name}, {"kind", kind}, {"parentId", parent}});
  }
  // Keeps the order of the list, so comparing names also checks the order of the answer.
  std::vector<std::string> names(const Json& list) {
    std::vector<std::string> out;
    for (const Json& s : list) out.push_back(s["name"]);
    return out;
  }
  // Includes deleted rows, so comparing two snapshots also notices a change to a space that the
  // commands no longer list.
  std::vector<std::vector<std::string>> all_rows() {
    return build().select("SELECT name, depth, path, deleted_at IS NOT NULL, updated_at FROM spaces ORDER BY name");
  }
};

// With the project closed, an Invalid answer proves that the argument was checked before the
// project was asked for. The last two calls have nothing to refuse in their arguments and so reach
// NoProjectOpen.
TEST_F(SpaceTree, NameAndKindAreCheckedBeforeTheProject) {
  ok("file_close");
  // Tab and U+00A0 count as blank as well, so trimming is not limited to plain spaces.
  for (const char* blank : {"", "  ", "\t\u00a0"})
    EXPECT_EQ(err("spaces_create", {{"name", blank}, {"kind", "room"}, {"parentId", nullptr}}),
              invalid("space name cannot be empty"));
  // Kinds are compared exactly: unlike names they are neither trimmed nor matched in another
  // letter case. The call also omits parentId, which is optional.
  for (const char* kind : {"Room", " room", "hall", ""})
    EXPECT_EQ(err("spaces_create", {{"name", "A"}, {"kind", kind}}), invalid(std::string("unknown space kind: ") + kind));
  EXPECT_EQ(err("spaces_set_kind", {{"id", "x"}, {"kind", "ROOM"}}), invalid("unknown space kind: ROOM"));
  EXPECT_EQ(err("spaces_rename", {{"id", "x"}, {"newName", " "}}), invalid("space name cannot be empty"));
  EXPECT_EQ(err("spaces_create", {{"name", "A"}, {"kind", "room"}}), app_error("NoProjectOpen", "no project is currently open"));
  EXPECT_EQ(err("spaces_list"), app_error("NoProjectOpen", "no project is currently open"));
}

TEST_F(SpaceTree, CreateBuildsPathDepthAndPosition) {
  EXPECT_EQ(ok("spaces_list"), Json::array());
  // A fixed clock makes the stamps comparable. The "Z" given here is written back as "+00:00".
  clock().set("2025-05-01T10:00:00Z");
  Json house = create("  House  ", "building");
  const std::string h = house["id"];
  EXPECT_EQ(h.size(), 36u);
  // The whole answer is compared, so a field added to or dropped from the record fails here. A
  // top-level path is a slash and the space's own id.
  EXPECT_EQ(house, (Json{{"id", h}, {"name", "House"}, {"kind", "building"}, {"parentId", nullptr}, {"depth", 0},
                         {"path", "/" + h}, {"prefix", nullptr}, {"position", 1.0},
                         {"createdAt", "2025-05-01T10:00:00+00:00"}, {"updatedAt", "2025-05-01T10:00:00+00:00"}}));
  // Positions are counted separately under each parent: Ground gets 1.0 although House already has
  // 1.0 at the top level, and First follows with 2.0.
  Json ground = create("Ground", "floor", h);
  Json first = create("First", "floor", h);
  Json kitchen = create("Kitchen", "room", ground["id"]);
  EXPECT_EQ(ground["position"], 1.0);
  EXPECT_EQ(first["position"], 2.0);
  EXPECT_EQ(kitchen["depth"], 2);
  EXPECT_EQ(kitchen["path"], "/" + h + "/" + ground["id"].get<std::string>() + "/" + kitchen["id"].get<std::string>());
  // A deleted sibling's position does not count.
  ok("spaces_delete", {{"id", first["id"]}});
  // First held 2.0 but is deleted, so Attic takes the place after Ground's 1.0. Garden likewise
  // gets 2.0 because House is its only top-level sibling.
  EXPECT_EQ(create("Attic", "floor", h)["position"], 2.0);
  EXPECT_EQ(create("Garden", "outdoor")["position"], 2.0);
  // Under a deleted or missing parent: nothing is inserted.
  EXPECT_EQ(err("spaces_create", {{"name", "X"}, {"kind", "room"}, {"parentId", first["id"]}}), kNoRows);
  EXPECT_EQ(err("spaces_create", {{"name", "X"}, {"kind", "room"}, {"parentId", "missing"}}), kNoRows);
  // House, Ground, Kitchen, Attic and Garden remain: First is deleted and the two refused creates
  // left nothing.
  EXPECT_EQ(names(ok("spaces_list")).size(), 5u);
  // No change-log row and no meta stamp for spaces.
  EXPECT_TRUE(log_rows().empty());
  EXPECT_NE(meta("updated_at"), "2025-05-01T10:00:00+00:00");
}

TEST_F(SpaceTree, ListsAncestorsAndDescendants) {
  const std::string h = create("House", "building")["id"];
  const std::string g = create("Ground", "floor", h)["id"];
  const std::string k = create("Kitchen", "room", g)["id"];
  const std::string p = create("Pantry", "room", k)["id"];
  const std::string o = create("Other", "building")["id"];
  Json list = ok("spaces_list");
  ASSERT_EQ(list.size(), 5u);
  // Each space comes before its descendants.
  std::vector<std::string> ids;
  for (const Json& s : list) ids.push_back(s["id"]);
  // Gives the index of an id in the list. An id that is absent gives the list's size, which is
  // larger than any real index.
  auto at = [&](const std::string& id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
  EXPECT_LT(at(h), at(g));
  EXPECT_LT(at(g), at(k));
  EXPECT_LT(at(k), at(p));

  // Ancestors run from the root down and leave out the space itself, so a top-level space has an
  // empty list.
  EXPECT_EQ(names(ok("spaces_ancestors", {{"id", p}})), (std::vector<std::string>{"House", "Ground", "Kitchen"}));
  EXPECT_EQ(ok("spaces_ancestors", {{"id", h}}), Json::array());
  EXPECT_EQ(names(ok("spaces_descendants", {{"id", h}})), (std::vector<std::string>{"Ground", "Kitchen", "Pantry"}));
  EXPECT_EQ(ok("spaces_descendants", {{"id", p}}), Json::array());
  EXPECT_EQ(ok("spaces_descendants", {{"id", o}}), Json::array());
  // A leaf answers with an empty list, but an unknown id is an error.
  EXPECT_EQ(err("spaces_descendants", {{"id", "nope"}}), kNoRows);
  // An ancestor that cannot be read is left out.
  build().sql("UPDATE spaces SET deleted_at = 't' WHERE id = ?1", g);
  EXPECT_EQ(names(ok("spaces_ancestors", {{"id", p}})), (std::vector<std::string>{"House", "Kitchen"}));
}

TEST_F(SpaceTree, SubtreesAreFoundByExactPathPrefixes) {
  // Ids chosen so that a LIKE pattern would be fooled: "_" matches any
  // character and LIKE ignores case.
  auto place = [&](const std::string& id, const std::string& path) {
    build().sql("INSERT INTO spaces (id, name, kind, depth, path, created_at, updated_at) VALUES (?1, ?1, 'room', "
                "?2, ?3, 't', 't')",
                id, static_cast<int64_t>(std::count(path.begin(), path.end(), '/') - 1), path);
  };
  place("a_b", "/a_b");
  place("c", "/a_b/c");
  // Under LIKE '/a_b/%' the underscore would also match the x and pull in "d"; "A_B" below would
  // bring in "e" by ignoring case. "a_bc" catches a prefix test that forgets the closing slash.
  place("axb", "/axb");
  place("d", "/axb/d");
  place("A_B", "/A_B");
  place("e", "/A_B/e");
  place("a_bc", "/a_bc");
  place("a_b-x", "/a_b-x");  // sorts between "/a_b" and "/a_b/"
  // Calls the lookup directly on the open project's connection. The ids are sorted because their
  // order is not what is being tested.
  auto subtree = [&](const std::string& id) {
    auto ids = state::with_conn(states().app, [&](db::Connection& c) { return spaces::subtree_ids(c, id); });
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  // The result includes the space itself, while the descendants command leaves it out.
  EXPECT_EQ(subtree("a_b"), (std::vector<std::string>{"a_b", "c"}));
  EXPECT_EQ(subtree("c"), (std::vector<std::string>{"c"}));
  // An unknown id gives an empty list here, not an error; a deleted one does the same further
  // down.
  EXPECT_EQ(subtree("missing"), std::vector<std::string>{});
  EXPECT_EQ(names(ok("spaces_descendants", {{"id", "a_b"}})), (std::vector<std::string>{"c"}));

  ok("spaces_delete", {{"id", "a_b"}});
  EXPECT_EQ(subtree("a_b"), std::vector<std::string>{});
  EXPECT_EQ(build().select("SELECT id FROM spaces WHERE deleted_at IS NULL ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"A_B"}, {"a_b-x"}, {"a_bc"}, {"axb"}, {"d"}, {"e"}}));
  // A move rewrites only the moved subtree.
  ok("spaces_reparent", {{"id", "axb"}, {"newParentId", "a_bc"}});
  EXPECT_EQ(build().select("SELECT id, path, depth FROM spaces WHERE deleted_at IS NULL ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"A_B", "/A_B", "0"},
                                                   {"a_b-x", "/a_b-x", "0"},
                                                   {"a_bc", "/a_bc", "0"},
                                                   {"axb", "/a_bc/axb", "1"},
                                                   {"d", "/a_bc/axb/d", "2"},
                                                   {"e", "/A_B/e", "1"}}));
}

TEST_F(SpaceTree, DeleteMarksTheWholeSubtreeOnce) {
  const std::string h = create("House", "building")["id"];
  const std::string g = create("Ground", "floor", h)["id"];
  const std::string k = create("Kitchen", "room", g)["id"];
  create("Pantry", "room", k);
  create("Upper", "floor", h);
  clock().set("2025-06-01T00:00:00Z");
  EXPECT_EQ(ok("spaces_delete", {{"id", g}}), Json(nullptr));
  // One stamp is shared by the whole subtree and is also written to updated_at, so exactly these
  // three rows must match.
  EXPECT_EQ(build().select("SELECT name FROM spaces WHERE deleted_at = '2025-06-01T00:00:00+00:00' AND "
                           "updated_at = deleted_at ORDER BY name"),
            (std::vector<std::vector<std::string>>{{"Ground"}, {"Kitchen"}, {"Pantry"}}));
  EXPECT_EQ(names(ok("spaces_list")), (std::vector<std::string>{"House", "Upper"}));
  // Kitchen was never deleted by its own id; it went with Ground and is now just as unreachable.
  for (const char* cmd : {"spaces_delete", "spaces_ancestors", "spaces_descendants"})
    EXPECT_EQ(err(cmd, {{"id", k}}), kNoRows) << cmd;
  EXPECT_EQ(err("spaces_reparent", {{"id", k}, {"newParentId", nullptr}}), kNoRows);
  // A second delete is refused and does not stamp the rows again.
  EXPECT_EQ(err("spaces_delete", {{"id", g}}), kNoRows);
}

TEST_F(SpaceTree, ReparentRewritesPathsAndDepthsInOneTransaction) {
  const std::string h = create("House", "building")["id"];
  const std::string g = create("Ground", "floor", h)["id"];
  const std::string k = create("Kitchen", "room", g)["id"];
  const std::string p = create("Pantry", "room", k)["id"];
  const std::string gone = create("Gone", "room", k)["id"];
  // 7.5 is a value that appending would not produce, so the check after the move can tell a kept
  // position from a newly assigned one.
  ok("spaces_reorder", {{"id", k}, {"position", 7.5}});
  ok("spaces_delete", {{"id", gone}});
  // Taken before the moves. Gone sits below Kitchen by its path, so a rewrite that ignored
  // deleted_at would change it.
  const auto gone_row = build().select("SELECT path, depth, updated_at FROM spaces WHERE id = '" + gone + "'");

  EXPECT_EQ(err("spaces_reparent", {{"id", k}, {"newParentId", k}}), invalid("a space cannot be its own parent"));
  // Pantry is two levels below Ground and Kitchen one, so the check has to cover the whole subtree
  // and not just direct children. Allowing either would cut the branch off in a loop.
  EXPECT_EQ(err("spaces_reparent", {{"id", g}, {"newParentId", p}}),
            invalid("cannot move a space into its own descendant"));
  EXPECT_EQ(err("spaces_reparent", {{"id", g}, {"newParentId", k}}),
            invalid("cannot move a space into its own descendant"));
  // Gone lies in Kitchen's own subtree by path, yet the answer is "no rows": a deleted parent is
  // not found, so the descendant rule is not what refuses it.
  EXPECT_EQ(err("spaces_reparent", {{"id", k}, {"newParentId", gone}}), kNoRows);

  clock().set("2025-07-01T00:00:00Z");
  // A null parent moves the space to the top level. Kitchen drops from depth 2 to 0, and Pantry
  // shifts by the same two levels, from 3 to 1, with "/house/ground" cut from the front of its
  // path.
  Json moved = ok("spaces_reparent", {{"id", k}, {"newParentId", nullptr}});
  EXPECT_EQ(moved["parentId"], nullptr);
  EXPECT_EQ(moved["depth"], 0);
  EXPECT_EQ(moved["path"], "/" + k);
  EXPECT_EQ(moved["position"], 7.5);
  EXPECT_EQ(moved["updatedAt"], "2025-07-01T00:00:00+00:00");
  Json pantry = ok("spaces_ancestors", {{"id", p}});
  EXPECT_EQ(names(pantry), (std::vector<std::string>{"Kitchen"}));
  EXPECT_EQ(build().select("SELECT path, depth, updated_at FROM spaces WHERE id = '" + p + "'"),
            (std::vector<std::vector<std::string>>{{"/" + k + "/" + p, "1", "2025-07-01T00:00:00+00:00"}}));
  // The deleted child keeps what it had.
  EXPECT_EQ(build().select("SELECT path, depth, updated_at FROM spaces WHERE id = '" + gone + "'"), gone_row);

  // Back under the house: depths go up again.
  Json back = ok("spaces_reparent", {{"id", k}, {"newParentId", h}});
  EXPECT_EQ(back["depth"], 1);
  EXPECT_EQ(back["parentId"], h);
  EXPECT_EQ(build().select("SELECT path, depth FROM spaces WHERE id = '" + p + "'"),
            (std::vector<std::vector<std::string>>{{"/" + h + "/" + k + "/" + p, "2"}}));

  // A failure in the second update rolls the first back.
  build().sql("CREATE TRIGGER no_parent BEFORE UPDATE OF parent_id ON spaces BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const auto before = all_rows();
  EXPECT_EQ(err("spaces_reparent", {{"id", k}, {"newParentId", g}}), app_error("Sqlite", "sqlite error: refused"));
  EXPECT_EQ(all_rows(), before);
}

TEST_F(SpaceTree, SingleFieldUpdates) {
  const std::string h = create("House", "building")["id"];
  const std::string k = create("Kitchen", "room", h)["id"];
  const std::string b = create("Bath", "room", h)["id"];
  clock().set("2025-08-01T00:00:00Z");
  Json renamed = ok("spaces_rename", {{"id", k}, {"newName", "  Cook room "}});
  EXPECT_EQ(renamed["name"], "Cook room");
  EXPECT_EQ(renamed["updatedAt"], "2025-08-01T00:00:00+00:00");
  EXPECT_EQ(ok("spaces_rename", {{"id", b}, {"newName", "Cook room"}})["name"], "Cook room");  // names repeat

  // Positions are real numbers, so a space can be put between two others without renumbering them.
  // Negative values and whole numbers are accepted too, and Bath keeps its 2.0 throughout.
  EXPECT_EQ(ok("spaces_reorder", {{"id", k}, {"position", 2.5}})["position"], 2.5);
  EXPECT_EQ(ok("spaces_reorder", {{"id", k}, {"position", -1}})["position"], -1.0);
  EXPECT_EQ(build().select("SELECT position FROM spaces WHERE id = '" + b + "'"),
            (std::vector<std::vector<std::string>>{{"2.0"}}));

  Json kind = ok("spaces_set_kind", {{"id", k}, {"kind", "zone"}});
  EXPECT_EQ(kind["kind"], "zone");
  // Changing the kind leaves the space where it is in the tree.
  EXPECT_EQ(kind["parentId"], h);

  // The prefix is trimmed but keeps its letter case. Blank text and null both clear it, so an
  // empty prefix is not stored.
  EXPECT_EQ(ok("spaces_set_prefix", {{"id", k}, {"prefix", " kt "}})["prefix"], "kt");
  EXPECT_EQ(ok("spaces_set_prefix", {{"id", k}, {"prefix", "   "}})["prefix"], nullptr);
  EXPECT_EQ(ok("spaces_set_prefix", {{"id", k}, {"prefix", "x"}})["prefix"], "x");
  EXPECT_EQ(ok("spaces_set_prefix", {{"id", k}, {"prefix", nullptr}})["prefix"], nullptr);
  // The room codes are a separate store.
  EXPECT_EQ(build().select("SELECT COUNT(*) FROM room_prefixes"), (std::vector<std::vector<std::string>>{{"12"}}));

  ok("spaces_delete", {{"id", b}});
  // Updates look only at live rows, so Bath is refused and the stored name below stays "Cook
  // room".
  EXPECT_EQ(err("spaces_rename", {{"id", b}, {"newName", "x"}}), kNoRows);
  EXPECT_EQ(err("spaces_set_prefix", {{"id", "missing"}, {"prefix", "x"}}), kNoRows);
  EXPECT_EQ(build().select("SELECT name FROM spaces WHERE id = '" + b + "'"),
            (std::vector<std::vector<std::string>>{{"Cook room"}}));
}

// Sends raw request lines, which checks argument parsing and the shape of the answers as well as
// the commands.
TEST_F(SpaceTree, ThroughTheBridge) {
  auto out = bridge({R"({"id":1,"cmd":"spaces_create","args":{"name":"House","kind":"building","parentId":null}})",
                     R"({"id":2,"cmd":"spaces_create","args":{"name":"Hall","kind":"Room"}})",
                     R"({"id":3,"cmd":"spaces_reparent","args":{"id":"missing","newParentId":null}})",
                     R"({"id":4,"cmd":"spaces_reorder","args":{"id":"missing"}})"});
  ASSERT_EQ(out.size(), 4u);
  // Answers are looked up by request id, so the test does not depend on the order in which the
  // lines come back.
  std::map<int, Json> answers;
  for (const std::string& line : out) {
    Json a = json::parse(line);
    answers[a["id"].get<int>()] = a;
  }
  EXPECT_EQ(answers[1]["ok"]["name"], "House");
  EXPECT_EQ(answers[1]["ok"]["depth"], 0);
  // (parsed objects come back with their keys sorted)
  EXPECT_EQ(answers[2]["err"]["message"], "invalid input: unknown space kind: Room");
  EXPECT_EQ(answers[2]["err"]["tag"], "Invalid");
  EXPECT_EQ(answers[3]["err"]["message"], "sqlite error: Query returned no rows");
  // This error is a plain string, without the tag and message that an error from the command
  // itself carries.
  EXPECT_TRUE(answers[4]["err"].is_string());  // a missing argument rejects the call
}

// The lookup matches name, kind room and not deleted, and creates a top-level room when nothing
// fits. The caller passes the time, so created_at can be checked without the clock.
TEST_F(SpaceTree, RoomLookupFindsOrCreatesATopLevelRoom) {
  auto lookup = [&](const std::string& name) {
    return state::with_conn(states().app, [&](db::Connection& c) {
      return spaces::find_or_create_room(c, name, "2025-09-01T00:00:00+00:00");
    });
  };
  const std::string floor = create("Ground", "floor")["id"];
  const std::string kitchen = create("Kitchen", "room", floor)["id"];
  // The existing room is found although it lies under a floor, and the count of two shows that no
  // row was added.
  EXPECT_EQ(lookup("Kitchen"), kitchen);
  EXPECT_EQ(build().select("SELECT COUNT(*) FROM spaces"), (std::vector<std::vector<std::string>>{{"2"}}));

  // Another case, a deleted room or a space of another kind: a new room.
  ok("room_order_save", {{"orderedRooms", {"Hall", "Office", "Attic", "LIBRARY"}}});
  const std::string lower = lookup("kitchen");
  EXPECT_NE(lower, kitchen);
  // "kitchen" is not in the saved order, so it goes after Ground's 1.0 at the top level and gets
  // 2.0. Its prefix is the room code K.
  EXPECT_EQ(build().select("SELECT name, kind, parent_id IS NULL, depth, path = '/' || id, prefix, position, "
                           "created_at FROM spaces WHERE id = '" + lower + "'"),
            (std::vector<std::vector<std::string>>{
                {"kitchen", "room", "1", "0", "1", "K", "2.0", "2025-09-01T00:00:00+00:00"}}));
  // The room order's place, in any letter case.
  const std::string library = lookup("Library");
  // LIBRARY is the fourth saved name and so has position 3, which the new room takes over. Without
  // the order it would have followed "kitchen" at 3.0 as well.
  EXPECT_EQ(build().select("SELECT position, prefix FROM spaces WHERE id = '" + library + "'"),
            (std::vector<std::vector<std::string>>{{"3.0", "L"}}));
  EXPECT_EQ(build().select("SELECT prefix FROM room_prefixes WHERE room_name = 'Library'"),
            (std::vector<std::vector<std::string>>{{"L"}}));
  ok("spaces_set_kind", {{"id", kitchen}, {"kind", "zone"}});
  const std::string again = lookup("Kitchen");
  // As a zone the old Kitchen no longer counts, and "kitchen" differs in case, so a room is
  // created. The second lookup must find that one and not create another.
  EXPECT_NE(again, kitchen);
  EXPECT_EQ(lookup("Kitchen"), again);
}

}  // namespace
}  // namespace mosk::testing
