#include "dispatch/call_and_wait.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>

#include "platform/reply.h"

namespace mosk::dispatch {

Answered call_and_wait(Dispatcher& dispatcher, std::string name, Json args, std::string window) {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Answered> answer;
  Responder responder([&](bool ok, Json value) {
    std::lock_guard lock(mu);
    // Ready text comes back as the value it was written from (text that
    // does not read, which the writer never makes, would fail the call
    // rather than leave it waiting).
    try {
      answer = Answered{ok, platform::reply::value_of(std::move(value))};
    } catch (const std::exception& e) {
      answer = Answered{false, std::string("the answer does not read as JSON: ") + e.what()};
    }
    cv.notify_all();
  });
  dispatcher.invoke(Call{std::move(name), std::move(args), std::move(window), std::move(responder)});
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return answer.has_value(); });
  return std::move(*answer);
}

}  // namespace mosk::dispatch
