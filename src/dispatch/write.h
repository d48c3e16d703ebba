#pragma once
// The one write path of the commands that change a store, and its read
// counterpart.
//
// write(ctx, body) takes the store's lock, takes the command's one timestamp
// from the context's clock, opens one transaction and runs body(Write&). The
// body changes rows, logs each change (Write::log) and queues the events it
// wants sent. Then `meta` "updated_at" gets the same timestamp (when the body
// logged a row or asked for it), the transaction commits, the lock is
// released, and only then are the queued events sent. When anything throws,
// the transaction rolls back, nothing is sent and the error goes up as it is.
//
//   Json project_rename(const Args& args, Ctx& ctx) {
//     auto name = args.get<std::string>("newName");
//     rules::require_name(name, "project name cannot be empty");
//     return json::to_value(write(ctx, [&](Write& w) {
//       ...UPDATE project SET name = ?1, updated_at = ?2 ... (name, w.now())
//       w.log("project", id, "update", "name", json_text(old), json_text(name));
//       return read_project(w.conn);
//     }));
//   }
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/change_log.h"
#include "db/sqlite.h"
#include "dispatch/command.h"
#include "error/app_error.h"
#include "json/record.h"
#include "json/value.h"
#include "platform/reply.h"
#include "util/time.h"

namespace mosk::dispatch {

// The change in progress inside write(): the connection in its transaction,
// the one timestamp, and what is to happen at commit.
class Write {
 public:
  Write(db::Connection& conn, Timestamp time) : conn(conn), time_(time), now_(format_rfc3339(time)) {}

  db::Connection& conn;

  // The command's timestamp: every updated_at, change-log row and the meta
  // stamp carry it.
  const std::string& now() const { return now_; }
  Timestamp time() const { return time_; }

  // One change-log row (user "solo", source "manual"). The values are written
  // as given: JSON literals made with json_text() where the table's log
  // convention wants JSON, plain text where it wants text.
  void log(std::string_view table, std::string_view row_id, std::string_view op,
           const std::optional<std::string>& field = std::nullopt,
           const std::optional<std::string>& old_value = std::nullopt,
           const std::optional<std::string>& new_value = std::nullopt) {
    log_from("manual", table, row_id, op, field, old_value, new_value);
  }
  // log() with another source ("template" for rows a template made).
  void log_from(std::string_view source, std::string_view table, std::string_view row_id, std::string_view op,
                const std::optional<std::string>& field = std::nullopt,
                const std::optional<std::string>& old_value = std::nullopt,
                const std::optional<std::string>& new_value = std::nullopt) {
    db::log_change_from(conn, source, table, row_id, op, field, old_value, new_value, now_);
    touch_ = true;
  }
  // Stamps meta "updated_at" at commit although nothing was logged.
  void touch() { touch_ = true; }
  // Leaves meta "updated_at" alone although rows were logged.
  void leave_meta() { touch_ = false; }

  // Sent after the commit, once the lock is released, in this order.
  void emit(std::string event, Json payload) { events_.push_back({std::move(event), std::move(payload)}); }

  // For write_on(): the meta stamp, then the events to send.
  void finish() {
    if (touch_) db::touch_updated_at(conn, now_);
  }
  struct Event {
    std::string name;
    Json payload;
  };
  std::vector<Event> take_events() { return std::move(events_); }

 private:
  Timestamp time_;
  std::string now_;
  bool touch_ = false;
  std::vector<Event> events_;
};

// A text as a JSON string literal ("a\"b" for a"b), the form most change-log
// values take; a value as its compact JSON text.
std::string json_text(std::string_view text);
// The change-log form of a nullable text: json_text, or null for none.
std::string json_text_or_null(const std::optional<std::string>& text);
std::string compact_json(const Json& value);

// write() on any store: `mutex` is its lock, `connection()` is called under
// it and returns the store's connection or throws the store's "not open"
// error.
template <class Connect, class Body>
auto write_on(Ctx& ctx, std::mutex& mutex, Connect&& connection, Body&& body) {
  using R = std::invoke_result_t<Body, Write&>;
  std::vector<Write::Event> events;
  auto run = [&]() -> R {
    std::lock_guard lock(mutex);
    db::Connection& conn = connection();
    Write w(conn, ctx.clock());
    db::Transaction tx(conn);
    if constexpr (std::is_void_v<R>) {
      body(w);
      w.finish();
      tx.commit();
      events = w.take_events();
    } else {
      R result = body(w);
      w.finish();
      tx.commit();
      events = w.take_events();
      return result;
    }
  };
  if constexpr (std::is_void_v<R>) {
    run();
    for (auto& e : events) ctx.shell.emit(e.name, e.payload);
  } else {
    R result = run();
    for (auto& e : events) ctx.shell.emit(e.name, e.payload);
    return result;
  }
}

// write_on() on a machine-wide store kept in a state slot; what closed()
// returns is thrown, with nothing run, while the slot holds no connection.
template <class Closed, class Body>
auto write_on_store(Ctx& ctx, state::Slot<db::Connection>& slot, Closed&& closed, Body&& body) {
  return write_on(ctx, slot.mutex, [&]() -> db::Connection& {
    if (!slot.value) throw closed();
    return *slot.value;
  }, std::forward<Body>(body));
}

// write() on the open project: AppError NoProjectOpen, with nothing run, when
// no project is open.
template <class Body>
auto write(Ctx& ctx, Body&& body) {
  auto& slot = ctx.states.app;
  return write_on(ctx, slot.mutex, [&]() -> db::Connection& {
    if (!slot.value) throw AppError::no_project_open();
    return slot.value->db;
  }, std::forward<Body>(body));
}

// The read counterpart: body(Connection&) under the project lock, no
// transaction, nothing logged or sent. AppError NoProjectOpen when no
// project is open.
template <class Body>
auto read(Ctx& ctx, Body&& body) {
  auto& slot = ctx.states.app;
  std::lock_guard lock(slot.mutex);
  if (!slot.value) throw AppError::no_project_open();
  return std::forward<Body>(body)(slot.value->db);
}

// A command's result as its answer: a JSON value as it is; anything else
// (records, lists of them, plain values) as its JSON text, written once
// straight from the result and sent by the bridges as it is
// (platform::reply::json_text; platform::reply::value_of reads it back).
template <class T>
Json reply_of(T&& result) {
  if constexpr (std::is_same_v<std::remove_cvref_t<T>, Json>) {
    return std::forward<T>(result);
  } else {
    // Written into a kept buffer, with the room this kind of answer took
    // last time made up front.
    static std::atomic<size_t> last_size{0};
    return platform::reply::write_json_text_like(last_size, [&](json::Writer& w) { json::write_to(w, result); });
  }
}

// The one way a command answers with what its body returns: write() or
// read() with the body, the result as reply_of() gives it (a body that
// returns nothing answers null).
template <class Body>
Json write_reply(Ctx& ctx, Body&& body) {
  if constexpr (std::is_void_v<std::invoke_result_t<Body, Write&>>) {
    write(ctx, std::forward<Body>(body));
    return nullptr;
  } else {
    return reply_of(write(ctx, std::forward<Body>(body)));
  }
}
template <class Body>
Json read_reply(Ctx& ctx, Body&& body) {
  return reply_of(read(ctx, std::forward<Body>(body)));
}

}  // namespace mosk::dispatch
