/*
 * Runs the feedback commands, each on a queue connection it opens for itself and closes on return.
 * Failures that arrive as Expected values become thrown TextFailures through or_text_failure.
 */
#include "feedback/commands.h"

#include "dispatch/failure.h"
#include "feedback/queue.h"
#include "feedback/store.h"
#include "json/record.h"

namespace mosk::feedback {
namespace {

// The failures the interface receives as bare texts: opening or reading the
// queue file.
template <class T>
T or_text_failure(Expected<T> result) {
  if (!result) throw dispatch::TextFailure(result.error());
  return std::move(*result);
}

db::Connection open_queue(dispatch::Ctx& ctx) {
  // The path is resolved first; if that fails, the throw comes before any attempt to open the
  // file.
  return or_text_failure(open_queue_db(or_text_failure(queue_db_path(ctx.shell))));
}

Json feedback_submit(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto payload = args.get<std::string>("payloadJson");
  db::Connection conn = open_queue(ctx);
  // A submission that could not be sent is still a normal reply: the outcome record carries the
  // reason.
  return json::to_value(submit(ctx, conn, payload));
}

Json feedback_queue_drain(const dispatch::Args&, dispatch::Ctx& ctx) {
  db::Connection conn = open_queue(ctx);
  // The reply is the number of items sent.
  return or_text_failure(drain(ctx, conn));
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"feedback_submit", feedback_submit},
    {"feedback_queue_drain", feedback_queue_drain},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::feedback
