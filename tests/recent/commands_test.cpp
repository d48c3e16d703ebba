// The recent-list commands as the interface calls them.
#include <gtest/gtest.h>

#include "recent/store.h"
#include "support/harness.h"

namespace mosk::recent {
namespace {

class RecentCommandsTest : public testing::HarnessTest {
 protected:
  Json call(std::string name, Json args = Json::object()) { return ok(std::move(name), std::move(args)); }
  const testing::Harness& tmp_ = *this;
  const platform::HeadlessShell& shell_ = shell();
};

TEST_F(RecentCommandsTest, ListRemoveClear) {
  EXPECT_EQ(call("recent_list"), Json::array());
  EXPECT_EQ(call("recent_remove", {{"path", "/nowhere"}}), nullptr);
  EXPECT_EQ(call("recent_clear"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(shell_.config_dir() / "recent.json"));

  record_recent_project(shell_.config_dir(), "/a.mosk", "A", std::nullopt);
  record_recent_project(shell_.config_dir(), "/b.mosk", "B", std::nullopt);
  Json list = call("recent_list");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["path"], "/b.mosk");
  // Keys in the written order.
  std::vector<std::string> keys;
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

TEST_F(RecentCommandsTest, ResolveDropped) {
  const std::string path = tmp_.file("Kitchen.mosk");
  testing::write_bytes(path, "12345");
  record_recent_project(shell_.config_dir(), path, "Kitchen", std::nullopt);
  EXPECT_EQ(call("recent_resolve_dropped", {{"name", "Kitchen.mosk"}, {"size", 5}}), path);
  EXPECT_EQ(call("recent_resolve_dropped", {{"name", "Kitchen.mosk"}, {"size", 6}}), nullptr);
  EXPECT_TRUE(err("recent_resolve_dropped", {{"name", "Kitchen.mosk"}, {"size", -1}}).is_string());
  EXPECT_EQ(err("recent_resolve_dropped", {{"name", "Kitchen.mosk"}}),
            "invalid args `size` for command `recent_resolve_dropped`: command recent_resolve_dropped missing required key size");
  EXPECT_TRUE(err("recent_remove").is_string());
}

}  // namespace
}  // namespace mosk::recent
