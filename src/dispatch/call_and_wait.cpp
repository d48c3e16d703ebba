#include "dispatch/call_and_wait.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace mosk::dispatch {

Answered call_and_wait(Dispatcher& dispatcher, std::string name, Json args, std::string window) {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Answered> answer;
  Responder responder([&](bool ok, Json value) {
    std::lock_guard lock(mu);
    answer = Answered{ok, std::move(value)};
    cv.notify_all();
  });
  dispatcher.invoke(Call{std::move(name), std::move(args), std::move(window), std::move(responder)});
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return answer.has_value(); });
  return std::move(*answer);
}

}  // namespace mosk::dispatch
