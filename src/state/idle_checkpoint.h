#pragma once
// Keeps the open project's file itself close to its work. The file is
// locked exclusively, so a backup tool, a sync client or a file manager can
// only copy it, and a copy of the file alone holds nothing of what still
// sits in its write-ahead log (up to SQLite's automatic checkpoint at 1000
// pages, about 4 MB). Once the project has been idle for a while after a
// commit (a second by default), a thread of its own checkpoints the log
// into the file: passive, under the project lock, so no command waits on it
// mid-burst and a single write costs no more than before. A checkpoint that
// failed is tried again after a pause that doubles, up to a minute.
//
// install_project attaches one to the connection it installs; it lives as
// long as that connection (SQLite's client data of the handle) and sees its
// commits through the WAL hook, which also keeps SQLite's automatic
// checkpoint that a hook of one's own replaces. A file in the delete
// journal mode has no log and is never touched.
//
// Every checkpoint here first makes the file as long as the log makes it
// (the disk gives the room then, or refuses it) and is put off while the
// disk lacks the room: a checkpoint that a full disk stops part-way has
// written the first page, which counts the new pages, and not all of them,
// so the file alone (as a copy takes it) would be malformed until the next
// checkpoint that goes through.
#include <chrono>

#include "db/sqlite.h"

namespace mosk::state {

struct AppState;

// Attaches the idle checkpoint to `conn`, the connection being installed in
// `state`'s slot. REQUIRES: the AppState lock.
void watch_for_idle_checkpoint(AppState& state, db::Connection& conn);

// Empties the slot, closing the project's connection. REQUIRES: the
// AppState lock. The log is written back into the file first, as SQLite's
// close would do it, when the file has room for it; else it stays beside the
// file for the next open to read, as after a crash.
void close_open_project(AppState& state);

// How long a project stays idle after a commit before its log is written
// back: a second unless a test sets another (for the projects installed
// from then on).
std::chrono::milliseconds idle_checkpoint_delay();
void set_idle_checkpoint_delay(std::chrono::milliseconds delay);

}  // namespace mosk::state
