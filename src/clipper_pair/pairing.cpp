/*
 * Holds one pairing request at a time until the user answers, then turns that answer into an HTTP
 * reply. PairDesk::handle() starts a thread per request; serve() checks it there, puts a promise
 * in the slot and notifies the interface, and wait_and_answer() blocks on the matching future. A
 * yes or no fulfils the promise, while stop() breaks it, which wakes the thread early. The slot
 * and the desk each have their own mutex, and the desk's must not be held while its threads are
 * joined.
 */
#include "clipper_pair/pairing.h"

#include "capture_server/server.h"
#include "records/loopback.h"
#include "util/env.h"
#include "util/ids.h"
#include "util/log.h"
#include "util/unsigned_text.h"

namespace mosk::clipper_pair {

// The promise is taken by value, so a refused offer destroys it on return and the slot's present
// holder is untouched.
bool PendingPair::offer(std::string request_id, std::promise<bool> channel) {
  std::lock_guard lock(mutex_);
  if (request_id_) return false;
  request_id_ = std::move(request_id);
  channel_ = std::move(channel);
  return true;
}

void PendingPair::answer(std::string_view request_id, bool allow) {
  std::lock_guard lock(mutex_);
  if (!request_id_ || *request_id_ != request_id) return;
  // Cleared before sending, so a second answer with the same id finds the slot empty and returns
  // above.
  request_id_.reset();
  try {
    channel_.set_value(allow);
  } catch (const std::future_error&) {
    // The handler stopped waiting.
  }
  // The value sent already lives in the state shared with the future, so replacing the promise
  // loses nothing.
  channel_ = std::promise<bool>();
}

void PendingPair::withdraw(std::string_view request_id) {
  std::lock_guard lock(mutex_);
  if (!request_id_ || *request_id_ != request_id) return;
  request_id_.reset();
  channel_ = std::promise<bool>();
}

// Replacing an unfulfilled promise marks its future ready with a broken_promise error, so the
// waiting thread wakes at once instead of sitting out its time limit.
void PendingPair::drop() {
  std::lock_guard lock(mutex_);
  request_id_.reset();
  channel_ = std::promise<bool>();
}

bool PendingPair::empty() {
  std::lock_guard lock(mutex_);
  return !request_id_;
}

PendingPair& pending_pair() {
  static PendingPair slot;
  return slot;
}

void answer(std::string_view request_id, bool allow) { pending_pair().answer(request_id, allow); }

std::chrono::milliseconds answer_wait() {
  const auto text = env_text("MOSK_PAIRING_WAIT_S");
  // For example "45" gives 45 seconds, while "0", "121" and text that does not parse give
  // kAnswerWait.
  const auto seconds = text ? parse_decimal_u64(*text) : std::nullopt;
  if (!seconds || *seconds < 1 || *seconds > 120) return kAnswerWait;
  return std::chrono::seconds(*seconds);
}

void PairDesk::stop() {
  std::vector<Waiter> waiters;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // The threads are taken out under the lock but joined after it is released: serve() locks the
    // same mutex to read stopping_, so joining while holding it would deadlock.
    waiters.swap(waiters_);
  }
  if (!waiters.empty()) services_.slot->drop();
  for (auto& w : waiters) w.thread.join();
}

namespace {

// Every answer of a pairing request says in the log when it could not be
// sent (the extension gave up, the connection broke).
platform::HttpServer::Respond logging_failed_sends(platform::HttpServer::Respond respond) {
  return [respond = std::move(respond)](platform::HttpResponse response) {
    response.send_failed = [](std::string_view why) {
      log_line("clipper-pair", "respond error: " + std::string(why));
    };
    respond(std::move(response));
  };
}

}  // namespace

void PairDesk::handle(platform::HttpRequest request, platform::HttpServer::Respond respond_now) {
  auto respond = logging_failed_sends(std::move(respond_now));
  // Everything, the checks included, runs on the request's own thread: the
  // signed-in check reads the credential store, which may take its time,
  // and the server's thread serves the captures and /ping meanwhile.
  std::lock_guard lock(mutex_);
  // A finished thread must still be joined before its Waiter is erased, since destroying a
  // joinable std::thread terminates the program. The flag is set after serve() returns, so this
  // join is short.
  std::erase_if(waiters_, [](Waiter& w) {
    if (!w.done->load()) return false;
    w.thread.join();
    return true;
  });
  // Shared between the thread and its Waiter, because the vector may move or erase the Waiter
  // while the thread still needs the flag.
  auto done = std::make_shared<std::atomic<bool>>(false);
  waiters_.push_back(Waiter{std::thread([this, request = std::move(request), respond, done]() mutable {
                              serve(request, std::move(respond));
                              *done = true;
                            }),
                            done});
}

void PairDesk::serve(const platform::HttpRequest& request, platform::HttpServer::Respond respond) {
  // A refused origin gets nullopt in its reply; the replies after this check carry the accepted
  // origin.
  auto origin_header = request.header("Origin");
  if (!origin_header || !capture_server::origin_allowed(*origin_header))
    return respond(capture_server::respond_failure(403, "origin", std::nullopt));
  std::optional<std::string> origin(*origin_header);
  const std::string label =
      records::pairing_label(std::string_view(request.body).substr(0, std::min(request.body.size(), kBodyPrefix)));
  // Checked before the slot is taken, so a signed-out request neither blocks another one nor
  // raises the dialog.
  if (!services_.signed_in()) return respond(capture_server::respond_failure(409, "signed_out", origin));
  std::promise<bool> channel;
  std::future<bool> answer = channel.get_future();
  std::string request_id = new_uuid();
  if (!services_.slot->offer(request_id, std::move(channel))) return respond(capture_server::respond_failure(429, "busy", origin));
  {
    // A stop that came before the slot was taken would not see this request.
    std::lock_guard lock(mutex_);
    // stop() sets the flag before it drops the slot. Either the flag is seen here, or it is set
    // later, when the slot is already taken and the drop reaches this request.
    if (stopping_) {
      services_.slot->withdraw(request_id);
      return respond(capture_server::respond_failure(408, "timeout", origin));
    }
  }
  if (services_.shell.has_window("main")) services_.shell.show_and_focus("main");
  // Sent after the slot is taken, so that even an immediate answer finds its id there.
  services_.shell.emit("clipper:pair-request", Json{{"requestId", request_id}, {"label", label}});
  wait_and_answer(std::move(request_id), label, std::move(answer), std::move(origin), std::move(respond));
}

void PairDesk::wait_and_answer(std::string request_id, std::string label, std::future<bool> answer,
                               std::optional<std::string> origin, platform::HttpServer::Respond respond) {
  // Ready means answered or dropped; get() below tells them apart by throwing for a dropped
  // channel.
  const bool answered = answer.wait_for(services_.wait) == std::future_status::ready;
  // Frees the slot before the token is issued, so a slow issue does not make the next request
  // busy. After an answer the slot no longer holds this id and nothing happens.
  services_.slot->withdraw(request_id);
  std::optional<bool> allow;
  if (answered) {
    try {
      allow = answer.get();
    } catch (const std::future_error&) {
      // The channel was dropped unanswered: as a time-out.
    }
  }
  // Reached on a time-out and on a drop; the event carries the request id so the interface can
  // tell which dialog has ended.
  if (!allow) {
    services_.shell.emit("clipper:pair-closed", Json(request_id));
    return respond(capture_server::respond_failure(408, "timeout", origin));
  }
  if (!*allow) return respond(capture_server::respond_failure(403, "declined", origin));
  auto issued = services_.issue(label);
  if (!issued) {
    if (issued.error() == "signed_out") return respond(capture_server::respond_failure(409, "signed_out", origin));
    log_line("clipper-pair", "issue failed: " + issued.error());
    return respond(capture_server::respond_failure(502, "issue_failed", origin));
  }
  respond(capture_server::respond_json(200, Json{{"id", issued->id}, {"ok", true}, {"token", issued->token}}, origin));
}

}  // namespace mosk::clipper_pair
