#pragma once
// The thread that runs GTK. Only it may touch a widget or a webview; other
// threads hand it work. A task handed over from the main thread itself runs
// at once, so a synchronous command running there can use the shell without
// waiting for itself.
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace mosk::gui {

class MainThread {
 public:
  // The calling thread becomes the main thread.
  MainThread();
  ~MainThread();
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  bool on_main() const { return std::this_thread::get_id() == main_; }

  // Queues `task` for the main thread's event loop and returns; tasks run in
  // the order they were posted. After close() the task is dropped unrun.
  void post(std::function<void()> task);

  // Runs `f` on the main thread and returns what it returns (or throws what
  // it throws): at once when called there, otherwise posted and waited for.
  // Throws std::runtime_error when the event loop has ended before `f` ran.
  template <class F>
  auto call(F&& f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (on_main()) return f();
    auto promise = std::make_shared<std::promise<R>>();
    auto result = promise->get_future();
    post([promise, f = std::forward<F>(f)]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          f();
          promise->set_value();
        } else {
          promise->set_value(f());
        }
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    try {
      return result.get();
    } catch (const std::future_error&) {
      throw std::runtime_error("the window system has shut down");
    }
  }

  // Drops the queued tasks (their waiting callers fail) and every later one.
  void close();

 private:
  struct Queue;
  std::thread::id main_;
  std::shared_ptr<Queue> queue_;
};

}  // namespace mosk::gui
