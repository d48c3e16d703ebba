// The shell's own commands ("plugin:…") as the application routes them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "app/application.h"
#include "config/context.h"
#include "support/temp_dir.h"

namespace mosk::app {
namespace app_shell_calls_test {

using namespace std::chrono_literals;

// An update check waits on the network for up to 30 s (600 s with a
// download). It ran on the thread that reads the calls, so every other call
// waited for it.
TEST(ShellCalls, ASlowShellCommandHoldsUpNoOtherCall) {
  testing::TempDir dir("shell-calls");
  const config::AppContext context = config::build_application_context();
  Application app(context, dir.path() / "config", dir.path(), nullptr, [](int) {});
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  app.shell_hooks().check_update = [&]() -> std::optional<Json> {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return released; });
    return std::nullopt;
  };

  std::promise<std::pair<bool, Json>> check, version;
  auto check_answer = check.get_future(), version_answer = version.get_future();
  std::thread reader([&] {  // as a bridge's reading thread hands calls over
    app.invoke({"plugin:updater|check", Json::object(), "main"},
               [&](bool ok, Json value) { check.set_value({ok, std::move(value)}); });
    app.invoke({"plugin:app|version", Json::object(), "main"},
               [&](bool ok, Json value) { version.set_value({ok, std::move(value)}); });
  });
  // The second call is answered while the check still waits.
  const bool answered_meanwhile = version_answer.wait_for(5s) == std::future_status::ready;
  const bool check_waiting = check_answer.wait_for(0s) == std::future_status::timeout;
  {
    std::lock_guard lock(m);
    released = true;
  }
  cv.notify_all();
  reader.join();
  EXPECT_TRUE(answered_meanwhile);
  EXPECT_TRUE(check_waiting);
  EXPECT_EQ(version_answer.get(), std::make_pair(true, Json("0.7.3")));
  ASSERT_EQ(check_answer.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(check_answer.get(), std::make_pair(true, Json()));
}

}  // namespace
}  // namespace mosk::app
