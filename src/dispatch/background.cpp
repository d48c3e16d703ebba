/*
 * Runs queued jobs on a fixed set of threads. submit appends under the mutex and wakes one worker
 * through ready_; work takes jobs from the front and runs them unlocked. A finishing worker that
 * leaves nothing queued or running signals idle_.
 */
#include "dispatch/background.h"

#include <exception>
#include <string>

#include "util/log.h"

namespace mosk::dispatch {

BackgroundJobs::BackgroundJobs(size_t threads) {
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

BackgroundJobs::~BackgroundJobs() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  ready_.notify_all();
  // Joined without holding the mutex, which workers need in order to see stopping_.
  for (auto& t : threads_) t.join();
}

bool BackgroundJobs::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(job));
  }
  ready_.notify_one();
  return true;
}

void BackgroundJobs::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void BackgroundJobs::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    std::function<void()> job = std::move(queue_.front());
    queue_.pop_front();
    // Counted before unlocking, so wait_idle cannot mistake an emptied queue for finished work.
    ++running_;
    lock.unlock();
    try {
      job();
    } catch (const std::exception& e) {
      log_line("background", std::string("job failed: ") + e.what());
    } catch (...) {
      log_line("background", "job failed");
    }
    // Destroys what the job captured while unlocked and before it counts as finished, so wait_idle
    // returns only after those captures are released.
    job = nullptr;
    lock.lock();
    --running_;
    if (queue_.empty() && running_ == 0) idle_.notify_all();
  }
}

}  // namespace mosk::dispatch
