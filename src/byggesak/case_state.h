#pragma once
// The state of the project's permit case as the schedule shows it: when the
// project has exactly one live case, its granted date as stored and the next
// deadline of its header (header.h). Read-only; runs on the caller's project
// connection.
#include <optional>
#include <string_view>

#include "db/sqlite.h"
#include "records/replies.h"
#include "util/time.h"

namespace mosk::byggesak {

// None unless exactly one live case exists. `today` (UTC) is the day the
// deadline is computed for. Throws db::SqliteError.
std::optional<records::PermitCaseState> permit_case_state_for_schedule(db::Connection& conn, Date today);

}  // namespace mosk::byggesak
