// A FIFO where a project file should be, named by the caller or by the
// recent list: every command that opens or looks at such a path answers at
// once. Opening one for reading used to wait for a writer for good, holding
// a worker and every file command ordered after it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>

#include "global_search/store.h"
#include "recent/store.h"
#include "support/harness.h"

namespace mosk::testing {
namespace project_files_non_regular_paths_test {

using namespace std::chrono_literals;

class NonRegularPaths : public HarnessTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    global_search::open_store(states().global_search, config_dir());
    records::RecentEntry entry;
    entry.path = fifo_;
    entry.project_name = "Pipe";
    entry.opened_at = "2025-07-01T00:00:00+00:00";
    entry.is_example = true;
    recent::push_entry(config_dir(), entry);
  }
  // The call's answer. One that still waits after ten seconds is a failure;
  // a writer that comes and goes then lets a reader waiting on the FIFO go
  // on, so the test ends.
  Answer answer_within(const std::string& command, const Json& args) {
    auto answer = std::async(std::launch::async, [&] { return call(command, args); });
    if (answer.wait_for(10s) == std::future_status::ready) return answer.get();
    ADD_FAILURE() << command << " still waits on the FIFO";
    for (int i = 0; i < 100 && answer.wait_for(100ms) != std::future_status::ready; ++i) {
      int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
    if (answer.wait_for(0s) != std::future_status::ready) {
      std::fprintf(stderr, "%s cannot be released from the FIFO\n", command.c_str());
      std::abort();
    }
    return answer.get();
  }

  const std::string fifo_ = file("pipe.mosk");
};

TEST_F(NonRegularPaths, AFifoIsRefusedOrPassedOverAtOnce) {
  const Json refused = app_error("Sqlite", "sqlite error: Not a regular file: " + fifo_);
  struct Case {
    std::string command;
    Json args;
    std::optional<Json> error;  // none: the call succeeds
  };
  const Case cases[] = {
      {"file_open", {{"path", fifo_}}, refused},
      {"global_search_reindex_if_stale", {{"path", fifo_}, {"projectName", "Pipe"}}, refused},
      {"example_project_get_newer", {{"path", fifo_}}, refused},
      // Walks of the recent list.
      {"example_project_refresh", Json::object(), std::nullopt},
      {"global_search_query", {{"query", "pipe"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    const Answer a = answer_within(c.command, c.args);
    EXPECT_EQ(a.ok, !c.error) << c.command << ": " << a.value.dump();
    if (c.error) {
      EXPECT_EQ(a.value, *c.error) << c.command;
    }
  }
  EXPECT_TRUE(std::filesystem::is_fifo(fifo_));
  EXPECT_EQ(ok("file_current_path"), nullptr);
}

}  // namespace project_files_non_regular_paths_test
}  // namespace mosk::testing
