#pragma once
// The worker threads of the asynchronous commands. Tasks start in submission
// order but run side by side; a new thread is added when every thread is busy,
// up to a cap, so a slow command does not hold up the others.
// The destructor runs every task already submitted, then joins the threads.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mosk::dispatch {

class WorkerPool {
 public:
  explicit WorkerPool(size_t max_threads = 64);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task);

 private:
  void work();

  const size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;  // REQUIRES: mutex_
  std::vector<std::thread> threads_;         // REQUIRES: mutex_
  size_t idle_ = 0;                          // REQUIRES: mutex_
  bool stopping_ = false;                    // REQUIRES: mutex_
};

}  // namespace mosk::dispatch
