#pragma once
// Browser pairing: the extension's POST /api/clipper/pair asks the signed-in
// user, in the main window, whether this browser may have a clip token. One
// request may wait at a time, in the process-wide pending slot, up to two
// minutes; the interface answers through the command clipper_pair_answer,
// which only takes the slot and sends, never waits. On approval the token
// is issued off the server's thread and handed back in the HTTP answer;
// nothing of it is kept here.
#include <atomic>
#include <chrono>
#include <memory>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/http_server.h"
#include "platform/shell.h"
#include "records/clips.h"
#include "util/expected.h"

namespace mosk::clipper_pair {

inline constexpr std::chrono::seconds kAnswerWait{120};
// The body bytes a pairing request is read for.
inline constexpr size_t kBodyPrefix = 4096;

// The one pending request: its id and the channel its answer goes through.
class PendingPair {
 public:
  // Takes the slot for `request_id`; false (and the channel dropped) when
  // another request holds it.
  bool offer(std::string request_id, std::promise<bool> channel);
  // Sends `allow` to the request of this id and empties the slot; any other
  // id, or an empty slot, changes nothing.
  void answer(std::string_view request_id, bool allow);
  // Empties the slot when it still holds this request.
  void withdraw(std::string_view request_id);
  // Empties the slot whatever it holds: the waiting request sees its
  // channel dropped.
  void drop();
  bool empty();

 private:
  std::mutex mutex_;
  std::optional<std::string> request_id_;  // REQUIRES: mutex_
  std::promise<bool> channel_;             // REQUIRES: mutex_
};

// The process's slot.
PendingPair& pending_pair();
// The command's operation: pending_pair().answer.
void answer(std::string_view request_id, bool allow);

// A clip token, or the failure's text ("signed_out" when the backend says
// the user is signed out).
using Issue = std::function<Expected<records::IssuedToken>(const std::string& label)>;

struct PairServices {
  platform::Shell& shell;
  std::function<bool()> signed_in;
  Issue issue;
  std::chrono::milliseconds wait = kAnswerWait;
  PendingPair* slot = &pending_pair();
};

// MOSK_PAIRING_WAIT_S when it is a whole number of seconds from 1 to 120,
// else the two minutes. A seam for tests that run the whole program.
std::chrono::milliseconds answer_wait();

// Handles the pairing requests of the loopback servers: each waits on a
// thread of its own, joined by stop() or when the desk is destroyed.
class PairDesk {
 public:
  explicit PairDesk(PairServices services) : services_(std::move(services)) {}
  ~PairDesk() { stop(); }
  PairDesk(const PairDesk&) = delete;

  // Answers from a thread of its own, which the checks run on as well.
  void handle(platform::HttpRequest request, platform::HttpServer::Respond respond);
  // Ends the waiting: a request still waiting for the user is answered as
  // timed out at once, and every waiting thread is joined.
  void stop();

 private:
  // The checks, the wait and the answer, on the request's thread.
  void serve(const platform::HttpRequest& request, platform::HttpServer::Respond respond);
  void wait_and_answer(std::string request_id, std::string label, std::future<bool> answer,
                       std::optional<std::string> origin, platform::HttpServer::Respond respond);

  struct Waiter {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  PairServices services_;
  std::mutex mutex_;
  std::vector<Waiter> waiters_;  // REQUIRES: mutex_; the ended ones are joined at the next request
  bool stopping_ = false;        // REQUIRES: mutex_
};

}  // namespace mosk::clipper_pair
