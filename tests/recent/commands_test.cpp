// The recent-list commands as the interface calls them.
#include <gtest/gtest.h>

#include "recent/store.h"
#include "support/harness.h"

namespace mosk::recent {
namespace {

// The fixture is its own harness: tmp_ and shell_ are just references to the base object, so the
// files a test makes and the config folder it checks belong to the same harness that runs the
// commands.
class RecentCommandsTest : public testing::HarnessTest {
 protected:
  // Goes through ok(), so it is for commands expected to succeed; calls expected to be refused use
  // err() instead.
  Json call(std::string name, Json args = Json::object()) { return ok(std::move(name), std::move(args)); }
  const testing::Harness& tmp_ = *this;
  const platform::HeadlessShell& shell_ = shell();
};

TEST_F(RecentCommandsTest, ListRemoveClear) {
  EXPECT_EQ(call("recent_list"), Json::array());
  EXPECT_EQ(call("recent_remove", {{"path", "/nowhere"}}), nullptr);
  EXPECT_EQ(call("recent_clear"), nullptr);
  // Listing, removing and clearing with no list must not create the file as a side effect.
  EXPECT_FALSE(std::filesystem::exists(shell_.config_dir() / "recent.json"));

  // Written through the store, not a command, so the test also shows that both sides use the same
  // config folder. /b.mosk is recorded last and therefore comes first.
  record_recent_project(shell_.config_dir(), "/a.mosk", "A", std::nullopt);
  record_recent_project(shell_.config_dir(), "/b.mosk", "B", std::nullopt);
  Json list = call("recent_list");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["path"], "/b.mosk");
  // Keys in the written order.
  std::vector<std::string> keys;
  // Keys are gathered in iteration order, so moving a field fails the check just as adding or
  // dropping one does.
  for (const auto& [k, v] : list[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "project_name", "opened_at", "previous_opened_at", "cover_thumb",
                                            "captured_at", "open_task_count", "byggesak_rollup", "specified_value",
                                            "project_facts", "due_or_urgent_tasks", "is_example", "project_budget",
                                            "hidden_tools"}));

  call("recent_remove", {{"path", "/b.mosk"}});
  EXPECT_EQ(call("recent_list").size(), 1u);
  call("recent_clear");
  EXPECT_EQ(call("recent_list"), Json::array());
}

// A new entry is opened and its facts captured at one moment; a project
// made from a template is listed without facts until it is first closed.
TEST_F(RecentCommandsTest, FactsAreCapturedWithTheOpeningAndForATemplatesProjectAtItsFirstClose) {
  // The quarter second shows the written form: .25 comes back as .250, and Z as +00:00.
  clock().set("2025-06-10T08:00:00.25Z");
  ok("file_new", {{"path", tmp_.file("a.mosk")}, {"name", "A"}});
  Json entry = call("recent_list").at(0);
  EXPECT_EQ(entry["opened_at"], "2025-06-10T08:00:00.250+00:00");
  EXPECT_EQ(entry["captured_at"], entry["opened_at"]);
  EXPECT_NE(entry["project_facts"], nullptr);
  // Closed while the clock still stands at 08:00, so the later times in this test belong to
  // b.mosk.
  ok("file_close");

  clock().set("2025-06-10T09:00:00Z");
  ok("file_new_from_template", {{"path", tmp_.file("b.mosk")}, {"projectName", "B"}, {"templateId", "none"}});
  entry = call("recent_list").at(0);
  EXPECT_EQ(entry["path"], tmp_.file("b.mosk"));
  EXPECT_EQ(entry["opened_at"], "2025-06-10T09:00:00+00:00");
  for (const char* fact : {"captured_at", "open_task_count", "byggesak_rollup", "specified_value", "project_facts",
                           "due_or_urgent_tasks", "project_budget"})
    EXPECT_EQ(entry[fact], nullptr) << fact;

  // An hour after the opening, so a captured_at taken at the close cannot be mistaken for
  // opened_at.
  clock().set("2025-06-10T10:00:00Z");
  ok("file_close");
  entry = call("recent_list").at(0);
  EXPECT_EQ(entry["captured_at"], "2025-06-10T10:00:00+00:00");
  // Zero, not null: the facts have now been counted, and the project has no open tasks.
  EXPECT_EQ(entry["open_task_count"], 0);
  EXPECT_NE(entry["project_facts"], nullptr);
}

TEST_F(RecentCommandsTest, ResolveDropped) {
  const std::string path = tmp_.file("Kitchen.mosk");
  // Five bytes on disk: the size 5 below resolves to the path, while 6 gives null with the same
  // name.
  testing::write_bytes(path, "12345");
  record_recent_project(shell_.config_dir(), path, "Kitchen", std::nullopt);
  EXPECT_EQ(call("recent_resolve_dropped", {{"name", "Kitchen.mosk"}, {"size", 5}}), path);
  EXPECT_EQ(call("recent_resolve_dropped", {{"name", "Kitchen.mosk"}, {"size", 6}}), nullptr);
  // A negative size is an error, unlike a size that merely matches no file, which gives null.
  EXPECT_TRUE(err("recent_resolve_dropped", {{"name", "Kitchen.mosk"}, {"size", -1}}).is_string());
  EXPECT_EQ(err("recent_resolve_dropped", {{"name", "Kitchen.mosk"}}),
            "invalid args `size` for command `recent_resolve_dropped`: command recent_resolve_dropped missing required key size");
  EXPECT_TRUE(err("recent_remove").is_string());
}

}  // namespace
}  // namespace mosk::recent
