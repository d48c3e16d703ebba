#pragma once
// The order in which one bridge connection's calls start. Calls run side by
// side, except the commands that open, close or replace the project file:
// such a barrier starts once every call received before it has answered, and
// the calls received after it start once it has answered. A call sent after
// file_close thus never lands in the project that was closed, and a
// file_close sent after file_new closes the new file.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>

namespace mosk::platform {

// file_new, file_open, file_new_from_template, file_save_as, file_close.
bool is_barrier_command(std::string_view command);

class CallOrder {
 public:
  // Called when the call has answered; from any thread, exactly once.
  using Finished = std::function<void()>;
  // Starts `start` now or once the calls before it allow (see above). The
  // call must run `finished` once it has answered.
  void submit(bool barrier, std::function<void(Finished finished)> start);

 private:
  struct Waiting {
    bool barrier;
    std::function<void(Finished)> start;
  };
  void pump();
  void finish(bool barrier);

  std::mutex mutex_;
  std::deque<Waiting> waiting_;  // REQUIRES: mutex_ for all below
  size_t running_ = 0;
  bool barrier_running_ = false;
  bool pumping_ = false;  // one thread starts calls; others leave it work
  bool again_ = false;
};

}  // namespace mosk::platform
