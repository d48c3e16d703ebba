#pragma once
// The one open project of the process: its path and its connection behind one
// mutex. The application state holds one ProjectSlot; every project command
// reaches the connection through with_conn, which keeps commands from
// interleaving on it.
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "db/sqlite.h"
#include "db/store_error.h"

namespace mosk::db {

class ProjectSlot {
 public:
  // The open project's path exactly as it was installed, or none.
  std::optional<std::string> current_path() const;

  // Moves a freshly opened project in. With a project already open, closes
  // `conn` and throws StoreError AlreadyOpen naming the open project's path.
  void install_project(std::string path, Connection conn);

  // Closes the open project, if any.
  void close_project();

  // Runs work(Connection&) under the lock and returns its result; throws
  // StoreError NoProjectOpen, without running it, when no project is open.
  // The lock is released on every path, exceptions included.
  template <class F>
  auto with_conn(F&& work) -> decltype(work(std::declval<Connection&>())) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!open_) throw StoreError::no_project_open();
    return work(open_->conn);
  }

 private:
  struct OpenProject {
    std::string path;
    Connection conn;
  };
  mutable std::mutex mu_;
  std::optional<OpenProject> open_;
};

// The access routine of every project command.
template <class F>
auto with_conn(ProjectSlot& slot, F&& work) -> decltype(work(std::declval<Connection&>())) {
  return slot.with_conn(std::forward<F>(work));
}

}  // namespace mosk::db
