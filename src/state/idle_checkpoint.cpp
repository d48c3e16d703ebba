#include "state/idle_checkpoint.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "state/states.h"
#include "util/log.h"

namespace mosk::state {
namespace {

// SQLite's own threshold for its automatic checkpoint.
constexpr int kAutoCheckpointPages = 1000;
constexpr const char* kClientDataName = "mosk.idle_checkpoint";

std::atomic<int64_t>& delay_ms() {
  static std::atomic<int64_t> ms{1000};
  return ms;
}

// One connection's watcher and its thread. It ends with the connection,
// which is closed under the project lock: so the thread never waits for
// that lock (it tries it, and tries again a little later), and a closer
// that holds it can always join the thread.
class Watcher {
 public:
  Watcher(AppState& state, sqlite3* db, std::chrono::milliseconds idle) : state_(state), db_(db), idle_(idle) {
    thread_ = std::thread([this] {
      (void)pthread_setname_np(pthread_self(), "mosk-checkpoint");
      run();
    });
  }
  ~Watcher() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  static int on_commit(void* self, sqlite3* db, const char* name, int pages) {
    // What SQLite's automatic checkpoint does at this point, which this hook
    // replaces; its failure is no failure of the commit.
    if (pages >= kAutoCheckpointPages) (void)sqlite3_wal_checkpoint(db, name);
    static_cast<Watcher*>(self)->note_commit();
    return SQLITE_OK;
  }

 private:
  void note_commit() {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      last_commit_ = std::chrono::steady_clock::now();
      wake = !pending_;
      pending_ = true;
    }
    // A commit while one is pending only moves the time on: the thread sees
    // it when its wait ends.
    if (wake) wake_.notify_all();
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || pending_; });
      while (!stopping_) {
        const auto due = last_commit_ + idle_;
        if (std::chrono::steady_clock::now() >= due) break;
        wake_.wait_until(lock, due);
      }
      if (stopping_) return;
      pending_ = false;
      lock.unlock();
      const bool done = try_checkpoint();
      lock.lock();
      if (!done) {
        // The project is busy (or being closed): the log waits for the next
        // quiet moment.
        pending_ = true;
        wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopping_; });
      }
    }
  }

  bool try_checkpoint() {
    std::unique_lock project(state_.mutex, std::try_to_lock);
    if (!project) return false;
    // The slot may hold another project by now: its own watcher sees to it.
    if (!state_.value || state_.value->db.raw() != db_) return true;
    const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (rc != SQLITE_OK)
      log_line("db", state_.value->path + ": idle checkpoint failed (" + sqlite3_errmsg(db_) + ")");
    return true;
  }

  AppState& state_;
  sqlite3* const db_;
  const std::chrono::milliseconds idle_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;                               // REQUIRES: mutex_
  bool stopping_ = false;                              // REQUIRES: mutex_
  std::chrono::steady_clock::time_point last_commit_;  // REQUIRES: mutex_
  std::thread thread_;
};

void end_watcher(void* watcher) { delete static_cast<Watcher*>(watcher); }

}  // namespace

void watch_for_idle_checkpoint(AppState& state, db::Connection& conn) {
  sqlite3* db = conn.raw();
  auto* watcher = new Watcher(state, db, idle_checkpoint_delay());
  // From here the connection owns it (also when this fails: SQLite then
  // ends it at once).
  if (sqlite3_set_clientdata(db, kClientDataName, watcher, &end_watcher) != SQLITE_OK) return;
  sqlite3_wal_hook(db, &Watcher::on_commit, watcher);
}

std::chrono::milliseconds idle_checkpoint_delay() { return std::chrono::milliseconds(delay_ms().load()); }

void set_idle_checkpoint_delay(std::chrono::milliseconds delay) { delay_ms() = delay.count(); }

}  // namespace mosk::state
