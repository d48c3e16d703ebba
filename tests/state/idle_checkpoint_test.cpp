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
#include "support/project_fixture.h"
#include "support/small_disk.h"

namespace mosk::testing {
namespace state_idle_checkpoint_test {

using namespace std::chrono_literals;

// Copies the file alone (no -wal beside the copy) and counts the products
// the copy holds; none when the copy is no sound database. The copy reads to
// the end of the file, whatever its length is by then, as cp does.
std::optional<int64_t> products_in_copy(const std::string& path, const std::string& copy) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(copy + suffix);
  write_bytes(copy, read_bytes(path));
  try {
    db::Connection c = db::Connection::open(copy);
    if (c.query_text("PRAGMA integrity_check") != "ok") return std::nullopt;
    return c.query_int("SELECT COUNT(*) FROM products");
  } catch (const db::SqliteError&) {
    return std::nullopt;
  }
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

// A checkpoint on a full disk: SQLite writes the log's pages back in page
// order, the first page (which counts the pages) first, so one that the disk
// stopped part-way left the file alone counting pages it does not hold. The
// disk is a small file system the test fills; the copies go elsewhere.
class FullDiskCheckpoint : public IdleCheckpoint {
 protected:
  void SetUp() override {
    std::string why;
    disk_ = SmallDisk::mount(24u << 20, why);
    if (!disk_) GTEST_SKIP() << why;
    path_ = disk_->file("house.mosk");
    copy_ = file("copy.mosk");
  }

  // `count` products of about 40 KB each, all new pages, in one commit;
  // false when the disk refused the commit.
  bool add_large_products(int count) {
    const std::string spec = "{\"note\":\"" + std::string(40'000, 'x') + "\"}";
    try {
      state::with_conn(states().app, [&](db::Connection& c) {
        db::Transaction tx(c);
        for (int i = 0; i < count; ++i, ++added_)
          c.execute("INSERT INTO products (id, name, spec_json, created_at, updated_at) VALUES (?1, 'P', ?2, ?3, ?3)",
                    "large-" + std::to_string(added_), spec, "2025-01-01T00:00:00Z");
        tx.commit();
      });
      return true;
    } catch (const db::SqliteError&) {
      return false;
    }
  }

  // Frames in the project's log (never reset here, as nothing checkpoints).
  uint64_t log_frames() const {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path_ + "-wal", ec);
    return ec || size < 32 ? 0 : (size - 32) / (4096 + 24);
  }

  // Copies of the file alone, taken for a while: each is sound and holds
  // `want` products.
  void expect_copies_hold(int64_t want) {
    for (int i = 0; i < 20; ++i) {
      ASSERT_EQ(products_in_copy(path_, copy_), want) << "copy " << i;
      std::this_thread::sleep_for(25ms);
    }
  }

  std::unique_ptr<SmallDisk> disk_;
  std::string path_, copy_;
  int added_ = 0;
};

TEST_F(FullDiskCheckpoint, TheIdleCheckpointWaitsForRoomAndIsTriedAgain) {
  state::set_idle_checkpoint_delay(50ms);
  ok("file_new", {{"path", path_}, {"name", "House"}});
  const int64_t seeded = *products_in_copy(path_, copy_);
  // Room for the log of the commit (about 1.3 MB), not for the file to grow
  // by as much again.
  disk_->fill(2u << 20);
  ASSERT_TRUE(add_large_products(30));
  expect_copies_hold(seeded);

  // Once there is room the log is written back without another commit.
  disk_->release();
  EXPECT_EQ(copy_until(path_, copy_, seeded + 30), seeded + 30);
}

TEST_F(FullDiskCheckpoint, TheCheckpointAtAThousandPagesWaitsForRoom) {
  state::set_idle_checkpoint_delay(std::chrono::hours(1));
  ok("file_new", {{"path", path_}, {"name", "House"}});
  const int64_t seeded = *products_in_copy(path_, copy_);
  // Room for a log of some 1,100 pages (4.5 MB), not for the file to grow by
  // as much as well.
  disk_->fill(6u << 20);
  while (log_frames() < 1100) ASSERT_TRUE(add_large_products(10)) << "after " << added_ << " products";
  expect_copies_hold(seeded);

  // With room, the next commit past the threshold writes everything back.
  disk_->release();
  ASSERT_TRUE(add_large_products(1));
  EXPECT_EQ(products_in_copy(path_, copy_), seeded + added_);
}

TEST_F(FullDiskCheckpoint, AProjectClosedOnAFullDiskKeepsItsLogForTheNextOpen) {
  state::set_idle_checkpoint_delay(std::chrono::hours(1));
  ok("file_new", {{"path", path_}, {"name", "House"}});
  const int64_t seeded = *products_in_copy(path_, copy_);
  disk_->fill(2u << 20);
  ASSERT_TRUE(add_large_products(30));
  ok("file_close");
  EXPECT_EQ(products_in_copy(path_, copy_), seeded);
  EXPECT_GT(log_frames(), 0u);

  disk_->release();
  ok("file_open", {{"path", path_}});
  EXPECT_EQ(state::with_conn(states().app, [](db::Connection& c) { return c.query_int("SELECT count(*) FROM products"); }),
            seeded + 30);
  ok("file_close");
  EXPECT_EQ(products_in_copy(path_, copy_), seeded + 30);
  EXPECT_FALSE(std::filesystem::exists(path_ + "-wal"));
}

}  // namespace state_idle_checkpoint_test
}  // namespace mosk::testing
