// A copy of the open project's file alone, as a backup tool or a sync client
// makes it while the program runs: once the project has been idle after its
// writes, the copy holds them.
#include "state/idle_checkpoint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "db/project_conn.h"
#include "state/project_access.h"
#include "support/harness.h"

namespace mosk::testing {
namespace state_idle_checkpoint_test {

using namespace std::chrono_literals;

// Copies the file alone (no -wal beside the copy) and counts the products
// the copy holds; none when the copy is no sound database.
std::optional<int64_t> products_in_copy(const std::string& path, const std::string& copy) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(copy + suffix);
  std::filesystem::copy_file(path, copy);
  db::Connection c = db::Connection::open(copy);
  if (c.query_text("PRAGMA integrity_check") != "ok") return std::nullopt;
  return c.query_int("SELECT COUNT(*) FROM products");
}

// Copies until the copy holds `want` products, for a few seconds at most.
std::optional<int64_t> copy_until(const std::string& path, const std::string& copy, int64_t want) {
  std::optional<int64_t> got;
  for (int i = 0; i < 400; ++i) {
    got = products_in_copy(path, copy);
    if (got == want) break;
    std::this_thread::sleep_for(25ms);
  }
  return got;
}

class IdleCheckpoint : public HarnessTest {
 protected:
  ~IdleCheckpoint() override { state::set_idle_checkpoint_delay(kept_); }
  const std::chrono::milliseconds kept_ = state::idle_checkpoint_delay();
};

TEST_F(IdleCheckpoint, ACopyOfTheOpenFileAloneHoldsTheWorkOnceIdle) {
  state::set_idle_checkpoint_delay(50ms);
  const std::string path = file("house.mosk");
  const std::string copy = file("copy.mosk");
  ok("file_new", {{"path", path}, {"name", "House"}});
  const int64_t seeded = *products_in_copy(path, copy);
  for (int i = 0; i < 40; ++i) ok("products_create", {{"name", "Chair " + std::to_string(i)}});
  EXPECT_EQ(copy_until(path, copy, seeded + 40), seeded + 40);

  // The project stays open and writable, and the next round lands as well.
  for (int i = 0; i < 5; ++i) ok("products_create", {{"name", "Lamp " + std::to_string(i)}});
  EXPECT_EQ(copy_until(path, copy, seeded + 45), seeded + 45);

  // The copy is a project file in its own right.
  ok("file_close");
  ok("file_open", {{"path", copy}});
  EXPECT_EQ(ok("products_list").size(), static_cast<size_t>(seeded + 45));
}

// Without an idle moment (the delay far off) SQLite's automatic checkpoint
// still runs: the hook that sees the commits keeps it.
TEST_F(IdleCheckpoint, TheAutomaticCheckpointStaysWhileWorkGoesOn) {
  state::set_idle_checkpoint_delay(std::chrono::hours(1));
  const std::string path = file("busy.mosk");
  ok("file_new", {{"path", path}, {"name", "Busy"}});
  const std::string spec = "{\"note\":\"" + std::string(4000, 'x') + "\"}";
  // About 6 MB in 1500 commits: well past 1000 pages of log.
  for (int i = 0; i < 1500; ++i)
    state::with_conn(states().app, [&](db::Connection& c) {
      c.execute("INSERT INTO products (id, name, spec_json, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)",
                "p" + std::to_string(i), "P", spec, "2025-01-01T00:00:00Z");
    });
  EXPECT_GT(products_in_copy(path, file("copy.mosk")).value_or(0), 0);
  EXPECT_LT(std::filesystem::file_size(path + "-wal"), 8u << 20);
}

}  // namespace state_idle_checkpoint_test
}  // namespace mosk::testing
