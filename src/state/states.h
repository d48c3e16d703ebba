#pragma once
// The ten state objects that live from start-up to the end of the process and
// are shared by every thread. Each is one mutex around an optional value (the
// library state has two such slots); all start empty. Their stores and the
// rules for filling them belong to the areas that use them.
//
// A mutex is only ever held through a scoped lock, so a command that fails
// while holding one releases it on the way out; there is no poisoned state.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "records/arguments.h"
#include "state/idle_checkpoint.h"

namespace mosk::cutout {
struct CutoutEngine;  // the loaded on-device segmentation engine (cutout/session.h)
}
namespace mosk::search {
struct ProjectSearchCache;  // the project's search index, kept between searches (search/search.h)
}

namespace mosk::state {

template <class T>
struct Slot {
  std::mutex mutex;
  std::optional<T> value;  // REQUIRES: mutex held to read or write
};

// work(T&) under the slot's lock, its result returned unchanged; while the
// slot is empty, what closed() returns is thrown and `work` does not run.
template <class T, class Closed, class F>
auto with_slot(Slot<T>& slot, Closed&& closed, F&& work) -> decltype(work(std::declval<T&>())) {
  std::lock_guard<std::mutex> lock(slot.mutex);
  if (!slot.value) throw closed();
  return std::forward<F>(work)(*slot.value);
}

struct OpenProject {
  std::string path;
  db::Connection db;
  std::shared_ptr<search::ProjectSearchCache> search{};  // made by the first search
};

// The product the library window works for.
using records::LibrarySelection;

struct AppState : Slot<OpenProject> {
  AppState() = default;
  AppState(const AppState&) = delete;
  // The project closes under the lock, as close_project closes it: what
  // works on the connection from a thread of its own under that lock (the
  // idle checkpoint, state/idle_checkpoint.h) never sees it closed beneath it.
  ~AppState() {
    std::lock_guard<std::mutex> lock(mutex);
    close_open_project(*this);
  }
};

// The library's two stores (library/user_library.h reaches them).
struct LibraryInbox {
  std::string path;  // kept to attach the file when its clippings move
  db::Connection db;
};
struct UserLibrary {
  std::string user_id;  // as the account gives it
  db::Connection db;
};
struct LibraryState {
  Slot<LibraryInbox> inbox;        // clippings captured while signed out
  Slot<UserLibrary> user_library;  // the signed-in user's library
};
struct OverheadTasksState : Slot<db::Connection> {};
struct PdfTextCacheState : Slot<db::Connection> {};
struct GlobalSearchState : Slot<db::Connection> {};
struct CutoutState : Slot<std::shared_ptr<cutout::CutoutEngine>> {};
struct PreviewSnapshotState : Slot<std::string> {};
struct FontsWindowModeState : Slot<std::string> {};
struct LibrarySelectionState : Slot<LibrarySelection> {};
// True while a drag that carries a prepared drag-out file is over a window.
struct DragOutHoverState {
  std::mutex mutex;
  bool hovering = false;  // REQUIRES: mutex held

  bool get() {
    std::lock_guard lock(mutex);
    return hovering;
  }
  void set(bool value) {
    std::lock_guard lock(mutex);
    hovering = value;
  }
};

// A process-wide list that the interface drains when it is ready: project
// files and deep links that reached the program from outside. Arrival order,
// duplicates kept; each push and each take holds the lock for that only.
class PendingList {
 public:
  void push(std::string item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
  }
  // The whole list; the list is empty afterwards.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(items_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> items_;  // REQUIRES: mutex_
};

// What setup starts that works on the states from threads of its own (the
// loopback servers, their pairing desk), each kept with the call that ends
// its threads. stop_all() runs every such call, newest first, and only then
// lets the work go, newest first: a server stopped first may still be
// answered into by the work kept before it while that one stops.
class BackgroundWork {
 public:
  BackgroundWork() = default;
  BackgroundWork(const BackgroundWork&) = delete;
  ~BackgroundWork() { stop_all(); }

  void keep(std::shared_ptr<void> work, std::function<void()> stop) {
    std::lock_guard lock(mutex_);
    kept_.push_back(Kept{std::move(work), std::move(stop)});
  }
  void stop_all() {
    std::vector<Kept> kept;
    {
      std::lock_guard lock(mutex_);
      kept.swap(kept_);
    }
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
      if (it->stop) it->stop();
    while (!kept.empty()) kept.pop_back();
  }

 private:
  struct Kept {
    std::shared_ptr<void> work;
    std::function<void()> stop;
  };
  std::mutex mutex_;
  std::vector<Kept> kept_;  // REQUIRES: mutex_
};

// The ten states, in the order they are registered at start-up, the two
// pending lists beside them, and the background work on them, which is
// declared last so that it ends before any state goes away.
struct AppStates {
  AppState app;
  LibraryState library;
  OverheadTasksState overhead_tasks;
  PdfTextCacheState pdf_text_cache;
  GlobalSearchState global_search;
  CutoutState cutout;
  PreviewSnapshotState preview_snapshot;
  FontsWindowModeState fonts_window_mode;
  LibrarySelectionState library_selection;
  DragOutHoverState drag_out_hover;

  PendingList pending_file_opens;
  PendingList pending_deep_links;

  BackgroundWork background;
};

}  // namespace mosk::state
