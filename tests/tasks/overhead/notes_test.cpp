// General notes in the overhead store.
#include <string>

#include "tasks/task_store_fixture.h"

namespace mosk::testing {
namespace tasks_overhead_notes_test {

// Checks the notes commands against the overhead store: trimming, order, unknown ids, and that
// notes do not depend on which project is open. The commands take no scope, so the tests run once
// on a fixture with both stores open. Here a delete removes the row itself, where a task list is
// only marked as deleted.
constexpr const char* kT0 = "2025-01-01T00:00:00+00:00";
constexpr const char* kT1 = "2025-02-01T10:00:00+00:00";

class NotesTest : public TaskStoresTest {};

TEST_F(NotesTest, CreateStoresTheTrimmedBodyWithoutTouchingLogOrMeta) {
  EXPECT_EQ(ok("notes_list"), Json::array());
  // Just the ends are trimmed; the double space inside the body stays.
  Json note = ok("notes_create", {{"body", " two  words\n"}});
  const std::string id = note["id"];
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(note, (Json{{"id", id}, {"body", "two  words"}, {"created_at", kT0}, {"updated_at", kT0}}));
  EXPECT_EQ(ok("notes_list"), Json::array({note}));
  EXPECT_TRUE(store_log("overhead").empty());
  EXPECT_EQ(store_count("overhead", "SELECT COUNT(*) FROM meta"), 0);
}

TEST_F(NotesTest, NewestFirstAndAnEditKeepsTheOrder) {
  const std::string older = ok("notes_create", {{"body", "older"}})["id"];
  clock().set(kT1);
  const std::string newer = ok("notes_create", {{"body", "newer"}})["id"];
  clock().set("2025-03-01T00:00:00Z");
  Json edited = ok("notes_update", {{"id", older}, {"body", "older"}});  // same text: the time moves all the same
  EXPECT_EQ(edited["updated_at"], "2025-03-01T00:00:00+00:00");
  EXPECT_EQ(edited["created_at"], kT0);
  Json list = ok("notes_list");
  ASSERT_EQ(list.size(), 2u);
  // The edited note now has the latest updated_at, March against February, yet stays second: the
  // order goes by created_at.
  EXPECT_EQ(list[0]["id"], newer);
  EXPECT_EQ(list[1], edited);
}

TEST_F(NotesTest, UnknownIdsAreNotFoundAndDeleteRemovesTheRow) {
  const std::string id = ok("notes_create", {{"body", "x"}})["id"];
  EXPECT_EQ(err("notes_update", {{"id", "nope"}, {"body", "y"}}), app_error("Invalid", "invalid input: note not found: nope"));
  EXPECT_EQ(ok("notes_delete", {{"id", id}}), nullptr);
  EXPECT_EQ(store_count("overhead", "SELECT COUNT(*) FROM notes"), 0);
  // With the row gone, a second delete fails like one for an id that never existed.
  EXPECT_EQ(err("notes_delete", {{"id", id}}), app_error("Invalid", "invalid input: note not found: " + id));
}

TEST_F(NotesTest, NotesOutliveTheProject) {
  Json note = ok("notes_create", {{"body", "keep"}});
  ok("file_close");
  // Opening a different project must not swap or clear the notes, so the same object has to come
  // back.
  open_seeded("other.mosk");
  EXPECT_EQ(ok("notes_list"), Json::array({note}));
}

}  // namespace
}  // namespace mosk::testing
