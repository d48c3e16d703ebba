// The start order of one bridge connection's calls: side by side, except the
// file commands, which wait for the calls before them and hold back the
// calls after them until they have answered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/call_order.h"

namespace mosk::platform {
namespace {

class Calls {
 public:
  // Submits a call that records its start and waits to be finished.
  void send(const std::string& name) {
    order_.submit(is_barrier_command(name), [this, name](CallOrder::Finished finished) {
      started.push_back(name);
      finishers_.emplace_back(name, std::move(finished));
    });
  }
  void finish(const std::string& name) {
    for (auto it = finishers_.begin(); it != finishers_.end(); ++it)
      if (it->first == name) {
        auto f = std::move(it->second);
        finishers_.erase(it);
        f();
        return;
      }
    ADD_FAILURE() << name << " has not started";
  }
  std::vector<std::string> started;

 private:
  CallOrder order_;
  std::vector<std::pair<std::string, CallOrder::Finished>> finishers_;
};

TEST(CallOrder, FileCommandsWaitForEarlierCallsAndHoldBackLaterOnes) {
  for (const char* cmd : {"file_new", "file_open", "file_new_from_template", "file_save_as", "file_close"})
    EXPECT_TRUE(is_barrier_command(cmd)) << cmd;
  for (const char* cmd : {"file_current_path", "products_create", "file_read_as_base64", ""})
    EXPECT_FALSE(is_barrier_command(cmd)) << cmd;

  Calls c;
  c.send("a1");
  c.send("a2");
  c.send("file_close");
  c.send("file_open");
  c.send("b1");
  c.send("b2");
  EXPECT_EQ(c.started, (std::vector<std::string>{"a1", "a2"}));
  c.finish("a2");
  EXPECT_EQ(c.started.size(), 2u);
  c.finish("a1");
  EXPECT_EQ(c.started, (std::vector<std::string>{"a1", "a2", "file_close"}));
  c.send("b3");
  c.finish("file_close");
  EXPECT_EQ(c.started.back(), "file_open");
  c.finish("file_open");
  EXPECT_EQ(c.started, (std::vector<std::string>{"a1", "a2", "file_close", "file_open", "b1", "b2", "b3"}));
}

TEST(CallOrder, ACallThatAnswersAtOnceLetsTheNextStart) {
  CallOrder order;
  std::vector<int> started;
  for (int i = 0; i < 1000; ++i)
    order.submit(i % 3 == 0, [&started, i](CallOrder::Finished finished) {
      started.push_back(i);
      finished();
    });
  ASSERT_EQ(started.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(started[i], i);
}

}  // namespace
}  // namespace mosk::platform
