/*
 * Reads, fills and empties the slot for the single open project, holding the same mutex for the
 * whole of each operation.
 */
#include "db/project_slot.h"

namespace mosk::db {

std::optional<std::string> ProjectSlot::current_path() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (!open_) return std::nullopt;
  return open_->path;
}

void ProjectSlot::install_project(std::string path, Connection conn) {
  std::lock_guard<std::mutex> lock(mu_);
  if (open_) {
    Connection discarded = std::move(conn);  // closed here, before the error leaves
    (void)discarded;
    throw StoreError::already_open(open_->path);
  }
  open_.emplace(OpenProject{std::move(path), std::move(conn)});
}

void ProjectSlot::close_project() {
  // Taking the lock first lets running with_conn work finish before its connection is closed.
  std::lock_guard<std::mutex> lock(mu_);
  open_.reset();
}

}  // namespace mosk::db
