#include "gui/main_thread.h"

#include <glib.h>

#include "util/log.h"

namespace mosk::gui {

// Shared with the idle sources that drain it, which may fire after the
// MainThread has gone.
struct MainThread::Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;  // REQUIRES: mutex
  bool scheduled = false;                   // REQUIRES: mutex
  bool closed = false;                      // REQUIRES: mutex
};

MainThread::MainThread() : main_(std::this_thread::get_id()), queue_(std::make_shared<Queue>()) {}

MainThread::~MainThread() { close(); }

void MainThread::post(std::function<void()> task) {
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->closed) return;
    queue_->tasks.push_back(std::move(task));
    if (queue_->scheduled) return;
    queue_->scheduled = true;
  }
  // Each drain is its own idle source, so tasks posted while one runs (in a
  // nested loop of a modal dialog, say) still get their turn.
  auto* held = new std::shared_ptr<Queue>(queue_);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto& queue = *static_cast<std::shared_ptr<Queue>*>(data);
        std::deque<std::function<void()>> tasks;
        {
          std::lock_guard lock(queue->mutex);
          queue->scheduled = false;
          if (queue->closed) return G_SOURCE_REMOVE;
          tasks.swap(queue->tasks);
        }
        for (auto& task : tasks) {
          try {
            task();
          } catch (const std::exception& e) {
            log_line("gui", std::string("a task of the window thread failed: ") + e.what());
          }
        }
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::shared_ptr<Queue>*>(data); });
}

void MainThread::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->closed = true;
    dropped.swap(queue_->tasks);
  }
  // Destroyed outside the lock: a dropped task's promise wakes its caller.
}

}  // namespace mosk::gui
