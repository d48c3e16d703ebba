#pragma once
// The product library's two stores as every area reaches them, and their
// lifecycle. LibraryState has two slots, each one connection behind one
// mutex: the local inbox (clippings caught while nobody is signed in; open
// from start-up to exit) and the signed-in user's library (open from sign-in
// to sign-out). Nothing else touches the slots.
//
// Access, one of two patterns per operation:
//   with_user_library      everything that is the user's: categories, filed
//                          assets, catalogue, prices;
//   with_library_or_inbox  clippings and their images, which keep working
//                          while signed out: the user's library when one is
//                          open, else the inbox.
// With no store to run on, both throw AppError NoProjectOpen (the interface
// reads that tag as an empty library). Neither begins a transaction; writes
// go through library::write (one timestamp, one transaction). The body runs
// with the slot's lock held and must not call back into LibraryState.
//
// Lock order: the user slot, then the inbox slot; never a library slot
// together with the project lock (finish one store's step, then take the
// other's lock).
//
//   auto rows = library::with_user_library(ctx.states.library, [&](db::Connection& c) {
//     return db::query_rows(c, "SELECT ...", read_row);
//   });
//   library::write(ctx, [&](dispatch::Write& w) { w.conn.execute("UPDATE ...", w.now(), id); });
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "db/sqlite.h"
#include "dispatch/background.h"
#include "dispatch/write.h"
#include "error/app_error.h"
#include "platform/shell.h"
#include "state/states.h"

namespace mosk::library {

// The display text of any error a library step throws (an AppError's
// message, else what()).
std::string message_of(const std::exception& e);

// True while a user's library is open; the inbox does not count.
bool is_open(state::LibraryState& state);

// body(Connection&) on the user's library under its lock; AppError
// NoProjectOpen, with nothing run, when no user library is open.
template <class Body>
auto with_user_library(state::LibraryState& state, Body&& body) {
  auto& slot = state.user_library;
  std::lock_guard lock(slot.mutex);
  if (!slot.value) throw AppError::no_project_open();
  return std::forward<Body>(body)(slot.value->db);
}

// body(Connection&) on the user's library, or none when no user library is
// open: for the reads that answer as signed out instead of failing. One hold
// of the lock covers the check and the body.
template <class Body>
auto with_user_library_if_open(state::LibraryState& state, Body&& body)
    -> std::optional<std::invoke_result_t<Body, db::Connection&>> {
  auto& slot = state.user_library;
  std::lock_guard lock(slot.mutex);
  if (!slot.value) return std::nullopt;
  return std::forward<Body>(body)(slot.value->db);
}

// body(Connection&) on the user's library when one is open (the inbox is
// not locked), else on the inbox, the user slot still held; AppError
// NoProjectOpen when neither is open.
template <class Body>
auto with_library_or_inbox(state::LibraryState& state, Body&& body) {
  auto& user = state.user_library;
  std::lock_guard user_lock(user.mutex);
  if (user.value) return std::forward<Body>(body)(user.value->db);
  auto& inbox = state.inbox;
  std::lock_guard inbox_lock(inbox.mutex);
  if (!inbox.value) throw AppError::no_project_open();
  return std::forward<Body>(body)(inbox.value->db);
}

// One change on the store with_library_or_inbox picks: body(Write&) in one
// transaction, every column it stamps taking `time`. Nothing is logged or
// sent; callers that announce the change emit after this returns. For the
// clippings, which other threads (the poller, the back-fill) change too.
template <class Body>
auto change_library_or_inbox(state::LibraryState& state, Timestamp time, Body&& body) {
  return with_library_or_inbox(state, [&](db::Connection& c) {
    dispatch::Write w(c, time);
    db::Transaction tx(c);
    if constexpr (std::is_void_v<std::invoke_result_t<Body, dispatch::Write&>>) {
      body(w);
      tx.commit();
    } else {
      auto result = body(w);
      tx.commit();
      return result;
    }
  });
}

// The write path on the user's library (dispatch::write_on): its lock, the
// command's one timestamp, one transaction, events sent after the commit.
// AppError NoProjectOpen, with nothing run, when no user library is open.
// Library changes write no change-log rows.
template <class Body>
auto write(dispatch::Ctx& ctx, Body&& body) {
  auto& slot = ctx.states.library.user_library;
  return dispatch::write_on(ctx, slot.mutex, [&]() -> db::Connection& {
    if (!slot.value) throw AppError::no_project_open();
    return slot.value->db;
  }, std::forward<Body>(body));
}

// The context with its clock read once: an operation that writes the library
// and the open project stamps both with the same time.
inline dispatch::Ctx at_one_time(const dispatch::Ctx& ctx) {
  dispatch::Ctx once = ctx;
  once.clock = [t = ctx.clock()] { return t; };
  return once;
}

// ---- lifecycle ---------------------------------------------------------------

// Opens "<config_dir>/library/local-inbox.db" (made and migrated when
// needed) into the inbox slot, replacing what it held. Throws AppError (Io,
// Sqlite, Invalid); the slot then keeps what it had. Logs nothing.
void open_local_inbox(state::LibraryState& state, const std::filesystem::path& config_dir);

// The setup step: open_local_inbox in the shell's configuration folder.
void open_local_inbox_at_setup(state::AppStates& states, platform::Shell& shell);

// Opens "<config_dir>/library/<user_id>.db" into the user slot, holding the
// slot's lock throughout. The same user already open: nothing happens.
// Another user's library is closed first, without a log line. Logs
// "[library] opened PATH (N bytes)". A user id that is not a plain file
// name, or the inbox's name, is refused with AppError Invalid before any
// file is touched; every failure leaves the slot empty.
void open_for_user(state::LibraryState& state, const std::filesystem::path& config_dir, std::string_view user_id);

// Moves the inbox's open clippings into the user's library (all or nothing;
// store.h's move_inbox_clippings) and returns how many pins moved; 0 when no
// user library or no inbox is open. Takes the user slot, then the inbox slot.
int64_t absorb_local_inbox(state::LibraryState& state);

// Closes the user's library ("[library] closing"); nothing when none is open.
void close(state::LibraryState& state);

// Closes the user's library (as close), then removes the user's file and its
// "-wal" and "-shm" companions. Missing files are no error; a file that
// cannot be removed is logged ("[library] could not remove PATH: ERROR") and
// the next is tried. A user id that names no plain file removes nothing.
// Never throws.
void delete_user_library_files(state::LibraryState& state, const std::filesystem::path& config_dir,
                               std::string_view user_id);

}  // namespace mosk::library
