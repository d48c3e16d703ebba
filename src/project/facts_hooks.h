#pragma once
// What the facts take from areas built after them. Each hook is filled by
// the area named beside it; until then it gives the empty answer.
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
