#pragma once
// Work that a command starts and does not wait for (the cut-out jobs, the
// cut-out recheck): a small, fixed number of threads taking jobs in the order
// they were given, so a burst of starts (a bulk import) queues instead of
// running all at once. The dispatcher owns it and stops it before the states
// and the shell that jobs use go away: jobs not yet begun are dropped, the
// running ones are waited for.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mosk::dispatch {

class BackgroundJobs {
 public:
  explicit BackgroundJobs(size_t threads);
  ~BackgroundJobs();
  BackgroundJobs(const BackgroundJobs&) = delete;
  BackgroundJobs& operator=(const BackgroundJobs&) = delete;

  // Queues the job; false (nothing queued) once stopping. A job that throws
  // is logged and the thread goes on.
  bool submit(std::function<void()> job);
  // Returns once no job is queued or running.
  void wait_idle();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_, idle_;
  std::deque<std::function<void()>> queue_;  // REQUIRES: mutex_
  size_t running_ = 0;                       // REQUIRES: mutex_
  bool stopping_ = false;                    // REQUIRES: mutex_
  std::vector<std::thread> threads_;
};

}  // namespace mosk::dispatch
