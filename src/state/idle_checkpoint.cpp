#include "state/idle_checkpoint.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "state/states.h"
#include "util/log.h"
#include "util/thread_name.h"

namespace mosk::state {
namespace {

// SQLite's own threshold for its automatic checkpoint.
constexpr int kAutoCheckpointPages = 1000;
constexpr const char* kClientDataName = "mosk.idle_checkpoint";
// The pause after a checkpoint found the project busy, and the longest pause
// after one that failed.
constexpr std::chrono::milliseconds kBusyPause{50};
constexpr std::chrono::milliseconds kLongestRetryPause{60'000};

std::atomic<int64_t>& delay_ms() {
  static std::atomic<int64_t> ms{1000};
  return ms;
}

std::optional<int64_t> pragma_int(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return std::nullopt;
  std::optional<int64_t> value;
  if (sqlite3_step(st) == SQLITE_ROW) value = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return value;
}

// Makes the file as long as the pages its log gives it, before any of them
// is written back; none when it is, else why not. SQLite extends the file
// itself (it writes into every block it adds), and a refusal gives the file
// its length back.
std::optional<std::string> make_room(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
    return "the file cannot be reached";
  sqlite3_int64 length = 0;
  if (file->pMethods->xFileSize(file, &length) != SQLITE_OK) return "the file's length cannot be read";
  const auto pages = pragma_int(db, "PRAGMA main.page_count");
  const auto page_size = pragma_int(db, "PRAGMA main.page_size");
  if (!pages || !page_size) return std::string(sqlite3_errmsg(db));
  sqlite3_int64 wanted = *pages * *page_size;
  if (wanted <= length) return std::nullopt;
  // Only a chunk size makes SQLite act on the hint; the page size adds no
  // more than asked, and none stays set for SQLite's own truncation.
  int chunk = static_cast<int>(*page_size);
  (void)sqlite3_file_control(db, "main", SQLITE_FCNTL_CHUNK_SIZE, &chunk);
  const int rc = sqlite3_file_control(db, "main", SQLITE_FCNTL_SIZE_HINT, &wanted);
  chunk = 0;
  (void)sqlite3_file_control(db, "main", SQLITE_FCNTL_CHUNK_SIZE, &chunk);
  if (rc == SQLITE_OK) return std::nullopt;
  (void)file->pMethods->xTruncate(file, length);
  return "the file could not grow to " + std::to_string(wanted) + " bytes";
}

// A passive checkpoint of the main file, once it has the room; none when it
// went through, else why not.
std::optional<std::string> checkpoint(sqlite3* db) {
  if (auto no_room = make_room(db)) return no_room;
  if (sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) != SQLITE_OK)
    return std::string(sqlite3_errmsg(db));
  return std::nullopt;
}

enum class Outcome { Done, Busy, Failed };

// One connection's watcher and its thread. It ends with the connection,
// which is closed under the project lock: so the thread never waits for
// that lock (it tries it, and tries again a little later), and a closer
// that holds it can always join the thread.
class Watcher {
 public:
  Watcher(AppState& state, sqlite3* db, std::chrono::milliseconds idle) : state_(state), db_(db), idle_(idle) {
    thread_ = std::thread([this] {
      name_this_thread("mosk-checkpoint");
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

  static int on_commit(void* self, sqlite3* db, const char*, int pages) {
    // What SQLite's automatic checkpoint does at this point, which this hook
    // replaces; its failure is no failure of the commit, and the idle
    // checkpoint that the commit sets going tries again.
    if (pages >= kAutoCheckpointPages) (void)checkpoint(db);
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
    std::chrono::milliseconds retry_pause = idle_;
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
      const Outcome outcome = try_checkpoint();
      lock.lock();
      if (outcome == Outcome::Done) {
        retry_pause = idle_;
        continue;
      }
      // The project is busy (or being closed), or the checkpoint failed (a
      // full disk): the log waits for a later quiet moment, after a failure
      // a longer one each time.
      pending_ = true;
      std::chrono::milliseconds pause = kBusyPause;
      if (outcome == Outcome::Failed) {
        pause = retry_pause;
        retry_pause = std::min(retry_pause * 2, kLongestRetryPause);
      }
      wake_.wait_for(lock, pause, [this] { return stopping_; });
    }
  }

  Outcome try_checkpoint() {
    std::unique_lock project(state_.mutex, std::try_to_lock);
    if (!project) return Outcome::Busy;
    // The slot may hold another project by now: its own watcher sees to it.
    if (!state_.value || state_.value->db.raw() != db_) return Outcome::Done;
    if (auto failure = checkpoint(db_)) {
      log_line("db", state_.value->path + ": idle checkpoint failed (" + *failure + ")");
      return Outcome::Failed;
    }
    return Outcome::Done;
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

void close_open_project(AppState& state) {
  if (!state.value) return;
  sqlite3* db = state.value->db.raw();
  // SQLite writes the log back as it closes, once the file has the room.
  if (auto failure = make_room(db)) {
    log_line("db", state.value->path + ": checkpoint on close put off (" + *failure + ")");
    (void)sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
  state.value.reset();
}

std::chrono::milliseconds idle_checkpoint_delay() { return std::chrono::milliseconds(delay_ms().load()); }

void set_idle_checkpoint_delay(std::chrono::milliseconds delay) { delay_ms() = delay.count(); }

}  // namespace mosk::state
