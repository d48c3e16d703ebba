#include "platform/call_order.h"

#include <array>
#include <vector>

namespace mosk::platform {

bool is_barrier_command(std::string_view command) {
  constexpr std::array<std::string_view, 5> kBarriers = {"file_new", "file_open", "file_new_from_template",
                                                         "file_save_as", "file_close"};
  for (std::string_view b : kBarriers)
    if (b == command) return true;
  return false;
}

void CallOrder::submit(bool barrier, std::function<void(Finished)> start) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back({barrier, std::move(start)});
  }
  pump();
}

void CallOrder::finish(bool barrier) {
  {
    std::lock_guard lock(mutex_);
    --running_;
    if (barrier) barrier_running_ = false;
  }
  pump();
}

// Starts what may start, outside the lock: a call may answer (and finish)
// before start() returns, on this thread or another. Only one thread starts
// calls at a time, so they start in the order received; a change made
// meanwhile makes that thread look again.
void CallOrder::pump() {
  std::unique_lock lock(mutex_);
  if (pumping_) {
    again_ = true;
    return;
  }
  pumping_ = true;
  do {
    again_ = false;
    std::vector<Waiting> ready;
    while (!waiting_.empty() && !barrier_running_) {
      Waiting& next = waiting_.front();
      if (next.barrier) {
        if (running_ > 0) break;
        barrier_running_ = true;
      }
      ++running_;
      ready.push_back(std::move(next));
      waiting_.pop_front();
    }
    lock.unlock();
    for (Waiting& w : ready) {
      const bool barrier = w.barrier;
      w.start([this, barrier] { finish(barrier); });
    }
    lock.lock();
  } while (again_);
  pumping_ = false;
}

}  // namespace mosk::platform
