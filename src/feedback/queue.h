#pragma once
// The two things done with the queue: submitting one payload (queued before
// it is sent, removed once the backend has it) and draining what is queued.
//
// One process-wide gate orders the queue work of both, so no item is ever
// sent twice by this process: a drain holds it for its whole run (a second
// drain waits, then finds the items gone), and a submit holds it while it
// queues and sends its item (a drain waits for that). A submit that finds a
// drain running does not wait for it: it queues its item and hands it to
// that drain, which reads the queue again before it lets go of the gate.
#include <cstdint>
#include <string_view>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "records/replies.h"
#include "util/expected.h"

namespace mosk::feedback {

// The submit's answer, given why it answers as it does.
inline constexpr std::string_view kHandedToDrain = "queued for the queue drain in progress";

// feedback_submit on an open queue connection.
records::FeedbackSubmitOutcome submit(dispatch::Ctx& ctx, db::Connection& conn, std::string_view payload);

// feedback_queue_drain on an open queue connection: the number of items
// delivered; the database's text when the queue cannot be read.
Expected<int64_t> drain(dispatch::Ctx& ctx, db::Connection& conn);

}  // namespace mosk::feedback
