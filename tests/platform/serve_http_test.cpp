/*
 * Runs the real program as a child process and talks to it as a client would, over HTTP on
 * loopback. The banner the child prints supplies the port and token that the later requests need,
 * so it is read first. Calls and refusals are checked next, then an event travels from one
 * connection to a listener on another. The exit call comes last, since it ends the server the
 * other steps rely on.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "json/value.h"
#include "platform/child_process.h"

namespace mosk::platform {
namespace {

using testing::ChildProcess;

TEST(MoskServe, BridgeOfTheProgramAnswersCallsAndCarriesEvents) {
  auto exe = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "mosk";
  if (!std::filesystem::exists(exe)) GTEST_SKIP() << "no mosk binary beside the tests";
  // The process id in the name keeps test processes running at the same time out of each other's
  // config directory.
  auto dir = std::filesystem::temp_directory_path() / ("mosk-serve-" + std::to_string(getpid()));
  ChildProcess mosk({exe.string(), "--serve", "--config-dir", dir.string()});
  auto banner = mosk.read_line();
  ASSERT_TRUE(banner.has_value());
  std::smatch m;
  ASSERT_TRUE(std::regex_match(*banner, m, std::regex(R"(Mosk is serving on http://127\.0\.0\.1:(\d+)/ with token ([0-9a-f]{64}))")))
      << *banner;
  const int port = std::stoi(m[1]);
  const std::string token = m[2];
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(5, 0);
  const httplib::Headers auth = {{"Authorization", "Bearer " + token}};

  auto page = c.Get("/library");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");

  // %7C is an encoded "|", so the command is plugin:app|version; without the token header the
  // answer is 401.
  EXPECT_EQ(c.Post("/invoke/plugin:app%7Cversion", "{}", "application/json")->status, 401);
  auto version = c.Post("/invoke/plugin:app%7Cversion", auth, "{}", "application/json");
  EXPECT_EQ(Json::parse(version->body), (Json{{"ok", "0.7.3"}}));
  auto unknown = c.Post("/invoke/file_op", auth, "{}", "application/json");
  EXPECT_EQ(Json::parse(unknown->body), (Json{{"err", "Command file_op not found"}}));
  auto attic = c.Post("/invoke/meta_get", {{"Authorization", "Bearer " + token}, {"X-Mosk-Window", "attic"}}, "{}",
                      "application/json");
  EXPECT_EQ(Json::parse(attic->body), (Json{{"err", "invalid call: unknown window label \"attic\""}}));

  std::mutex mu;
  std::string stream;
  std::thread listener([&] {
    httplib::Client l("127.0.0.1", port);
    l.set_read_timeout(5, 0);
    l.Get("/events", auth, [&](const char* data, size_t len) {
      std::lock_guard lock(mu);
      stream.append(data, len);
      // Returning false makes the client drop the endless stream. That happens once a blank line
      // follows "data: ", so the ": connected" comment alone does not end it.
      return stream.find("data: ") == std::string::npos || stream.find("\n\n", stream.find("data: ")) == std::string::npos;
    });
  });
  // Waits up to 500 × 10 ms = 5 s for the listener to be attached before the event is emitted.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(mu);
      if (stream.find(": connected") != std::string::npos) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto emitted = c.Post("/invoke/plugin:event%7Cemit", {{"Authorization", "Bearer " + token}, {"X-Mosk-Window", "fonts"}},
                        R"({"event":"fonts:changed","payload":{"n":2}})", "application/json");
  EXPECT_EQ(Json::parse(emitted->body), (Json{{"ok", nullptr}}));
  // After the join no other thread touches the stream text, so it is read without the lock.
  listener.join();
  EXPECT_NE(stream.find("event: fonts:changed\ndata: {\"n\":2}\n\n"), std::string::npos) << stream;

  auto bye = c.Post("/invoke/plugin:process%7Cexit", auth, R"({"code":4})", "application/json");
  EXPECT_EQ(Json::parse(bye->body), (Json{{"ok", nullptr}}));
  EXPECT_EQ(mosk.wait(), 4);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mosk::platform
