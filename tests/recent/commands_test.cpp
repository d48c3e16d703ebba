// The recent-list commands as the interface calls them.
#include <gtest/gtest.h>

#include "db/project_fixture.h"
#include "dispatch/failure.h"
#include "platform/headless_shell.h"
#include "recent/commands.h"
#include "recent/store.h"

namespace mosk::recent {
namespace {

class RecentCommandsTest : public ::testing::Test {
 protected:
  RecentCommandsTest() : shell_(tmp_.file("config"), tmp_.file("res"), nullptr) {}

  Json call(std::string_view name, Json args = Json::object()) {
    for (const auto& h : commands()) {
      if (h.name != name) continue;
      dispatch::Ctx ctx{states_, shell_, "main", name};
      return h.handler(dispatch::Args(name, args), ctx);
    }
    ADD_FAILURE() << "no handler " << name;
    return nullptr;
  }

  testing::TempDir tmp_;
  app::AppStates states_;
  platform::HeadlessShell shell_;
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
  EXPECT_THROW(call("recent_resolve_dropped", {{"name", "Kitchen.mosk"}, {"size", -1}}), dispatch::TextFailure);
  EXPECT_THROW(call("recent_resolve_dropped", {{"name", "Kitchen.mosk"}}), dispatch::TextFailure);
  EXPECT_THROW(call("recent_remove"), dispatch::TextFailure);
}

}  // namespace
}  // namespace mosk::recent
