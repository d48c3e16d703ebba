#pragma once
// What the facts take from other areas: the specified value (alternatives)
// and the latest permit correspondence (permit files).
#include <optional>

#include "db/sqlite.h"
#include "records/money_totals.h"
#include "records/permit_rollup.h"

namespace mosk::project_facts::hooks {

// The specified value of the visible products: always a summary, with zero
// counts when nothing is priced.
records::SpecifiedValueSummary specified_value(db::Connection& conn);

// The project's newest live permit correspondence entry, if any.
std::optional<records::LatestCorrespondence> latest_correspondence(db::Connection& conn);

}  // namespace mosk::project_facts::hooks
