#include "feedback/queue.h"

#include <condition_variable>
#include <mutex>
#include <set>

#include "auth/profile.h"
#include "feedback/identity.h"
#include "feedback/rows.h"
#include "feedback/store.h"
#include "json/record.h"
#include "json/writer.h"
#include "util/log.h"

namespace mosk::feedback {
namespace {

class Gate {
 public:
  enum class Holder { None, Submit, Drain };
  enum class Turn {
    Held,        // the submit holds the gate; its item is not queued yet
    HandedOver,  // a drain holds the gate; the item was queued for it
    NotQueued,   // a drain holds the gate and the insert failed: nothing queued
  };

  // For a submit whose item `enqueue` queues (true when the insert
  // succeeded): waits while another submit holds the gate. While a drain
  // holds it, the item is queued at once and the drain told; the drain does
  // not end before that insert has ended, so it reads the item.
  template <class Enqueue>
  Turn enter_submit(Enqueue&& enqueue) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return holder_ != Holder::Submit; });
    if (holder_ == Holder::None) {
      holder_ = Holder::Submit;
      return Turn::Held;
    }
    ++inserting_;
    handed_over_ = true;
    lock.unlock();
    bool queued = false;
    {
      struct Done {
        Gate& gate;
        ~Done() {
          std::lock_guard done(gate.mutex_);
          --gate.inserting_;
          gate.changed_.notify_all();
        }
      } done{*this};
      // The insert waits on the file, not on the gate: the drain may hold
      // the file's lock meanwhile.
      queued = enqueue();
    }
    return queued ? Turn::HandedOver : Turn::NotQueued;
  }

  void enter_drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return holder_ == Holder::None; });
    holder_ = Holder::Drain;
    handed_over_ = false;
  }

  // For the drain before it ends: true when a submit handed an item over
  // since the last call (the drain reads the queue again, still holding the
  // gate); otherwise the gate is released.
  bool drain_has_more() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return inserting_ == 0; });
    if (handed_over_) {
      handed_over_ = false;
      return true;
    }
    release_locked();
    return false;
  }

  void release() {
    std::lock_guard lock(mutex_);
    release_locked();
  }

 private:
  void release_locked() {
    holder_ = Holder::None;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  Holder holder_ = Holder::None;  // REQUIRES: mutex_
  bool handed_over_ = false;      // REQUIRES: mutex_
  int inserting_ = 0;             // submits queuing an item for the drain; REQUIRES: mutex_
};

Gate& gate() {
  static Gate g;
  return g;
}

// Releases the gate when the holder leaves, also by an exception.
struct Holding {
  bool held = false;
  ~Holding() {
    if (held) gate().release();
  }
};

records::FeedbackSubmitOutcome not_sent(bool queued, std::string reason) {
  return {false, queued, std::nullopt, std::move(reason)};
}

// The payload kept without a prepared row, under a generated key.
bool queue_unprepared(dispatch::Ctx& ctx, db::Connection& conn, std::string_view payload) {
  return try_enqueue(ctx, conn, generated_key(ctx.clock()), strip_screenshot(payload));
}

std::string written_or(const Json& row, std::string_view fallback) {
  try {
    return json::write_json(row);
  } catch (const std::exception&) {
    return std::string(fallback);
  }
}

// Whether a queued item goes with the anonymous identity although there is a
// primary token.
bool belongs_to_anonymous(std::string_view payload, const std::optional<std::string>& anonymous_user) {
  if (sends_anonymously(payload)) return true;
  if (!anonymous_user) return false;
  try {
    const Json parsed = json::parse(payload);
    if (!parsed.is_object()) return false;
    auto tester = parsed.find("tester_id");
    return tester != parsed.end() && tester->is_string() && tester->get<std::string>() == *anonymous_user;
  } catch (const std::exception&) {
    return false;
  }
}

// One drain run while it holds the gate.
class DrainRun {
 public:
  DrainRun(dispatch::Ctx& ctx, db::Connection& conn) : ctx_(ctx), conn_(conn) {}

  void start() {
    Expected<std::string> signed_in = signed_in_token(ctx_.shell, ctx_.clock);
    primary_ = signed_in ? std::optional<std::string>(std::move(*signed_in)) : usable_anonymous_token(ctx_.clock);
    anonymous_user_ = stored_anonymous_user();
  }

  void send_all(const std::vector<QueuedItem>& items) {
    for (const QueuedItem& item : items)
      if (attempted_.insert(item.id).second) send(item);
  }

  int64_t sent() const { return sent_; }

 private:
  const std::optional<std::string>& anonymous_token() {
    if (!anonymous_) {
      Expected<std::string> token = anonymous_identity(ctx_.clock);
      if (token)
        anonymous_ = std::move(*token);
      else
        log_feedback("drain: no anonymous identity available: " + token.error());
    }
    return anonymous_;
  }

  void send(const QueuedItem& item) {
    std::string token;
    if (!primary_ || belongs_to_anonymous(item.payload_json, anonymous_user_)) {
      if (!anonymous_token()) return;  // left as it is; a later item tries again
      token = *anonymous_;
    } else {
      token = *primary_;
    }
    const std::string row = prepare_queued_row(item.payload_json, auth::jwt_sub(token), item.enqueued_at);
    Expected<std::string> posted = post_row(token, row);
    if (posted) {
      try_dequeue(ctx_, conn_, item.id);
      ++sent_;
      log_feedback("drained queued item " + item.id);
      return;
    }
    const std::string& failure = posted.error();
    if (is_policy_refusal(failure)) {
      log_feedback("retry blocked by server policy, keeping: " + failure);
    } else if (is_permanent_client_error(failure) && static_cast<int64_t>(item.retries) + 1 > 4) {
      try_dequeue(ctx_, conn_, item.id);
      log_feedback("dropped stale item " + item.id + " (>=5 non-auth retries): " + failure);
    } else if (is_permanent_client_error(failure)) {
      try_count_refusal(ctx_, conn_, item.id);
      log_feedback("retry failed: " + failure);
    } else {
      log_feedback("retry failed, keeping: " + failure);
    }
  }

  dispatch::Ctx& ctx_;
  db::Connection& conn_;
  std::optional<std::string> primary_;
  std::optional<std::string> anonymous_user_;
  std::optional<std::string> anonymous_;  // once obtained in this run
  std::set<std::string> attempted_;
  int64_t sent_ = 0;
};

}  // namespace

records::FeedbackSubmitOutcome submit(dispatch::Ctx& ctx, db::Connection& conn, std::string_view payload) {
  const bool anonymous = sends_anonymously(payload);
  Expected<std::string> token = unexpected(std::string());
  if (!anonymous) token = signed_in_token(ctx.shell, ctx.clock);
  if (anonymous || !token) token = anonymous_identity(ctx.clock);
  if (!token) {
    log_feedback("no usable identity (" + token.error() + "), queued");
    return not_sent(queue_unprepared(ctx, conn, payload), token.error());
  }
  Expected<PreparedRow> prepared = prepare_row(payload, *token, ctx.clock);
  if (!prepared) {
    log_feedback("prepare failed: " + prepared.error());
    return not_sent(queue_unprepared(ctx, conn, payload), prepared.error());
  }
  const std::string row = written_or(prepared->row, payload);
  std::string queued_text = row;
  if (anonymous && prepared->row.is_object()) {
    Json kept = prepared->row;
    kept["send_anonymously"] = true;
    queued_text = written_or(kept, payload);
  }

  const std::string& key = prepared->queue_key;
  bool queued = false;
  Holding holding;
  switch (gate().enter_submit([&] { return try_enqueue(ctx, conn, key, queued_text); })) {
    case Gate::Turn::HandedOver:
      return not_sent(true, std::string(kHandedToDrain));
    case Gate::Turn::NotQueued:
      // Nothing queued, so no drain can send it too: sent without the gate.
      break;
    case Gate::Turn::Held:
      holding.held = true;
      queued = try_enqueue(ctx, conn, key, queued_text);
      break;
  }

  Expected<std::string> posted = post_row(*token, row);
  if (!posted) {
    log_feedback("submit failed (queued): " + posted.error());
    return not_sent(queued, posted.error());
  }
  if (queued) try_dequeue(ctx, conn, key);
  log_feedback("submitted ok server_id=" + *posted);
  records::FeedbackSubmitOutcome outcome{true, false, std::nullopt, std::nullopt};
  if (!posted->empty()) outcome.id = *posted;
  return outcome;
}

Expected<int64_t> drain(dispatch::Ctx& ctx, db::Connection& conn) {
  gate().enter_drain();
  Holding holding{true};
  Expected<std::vector<QueuedItem>> items = read_queue(conn);
  if (!items) return unexpected(items.error());
  if (items->empty()) {
    if (!gate().drain_has_more()) {
      holding.held = false;
      return 0;
    }
    items = read_queue(conn);
    if (!items) return unexpected(items.error());
  }
  DrainRun run(ctx, conn);
  run.start();
  log_feedback("draining " + std::to_string(items->size()) + " queued item(s)");
  for (;;) {
    run.send_all(*items);
    if (!gate().drain_has_more()) {
      holding.held = false;
      break;
    }
    items = read_queue(conn);
    if (!items) return unexpected(items.error());
  }
  log_feedback("drain complete: " + std::to_string(run.sent()) + " sent");
  return run.sent();
}

}  // namespace mosk::feedback
