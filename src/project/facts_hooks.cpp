#include "project/facts_hooks.h"

namespace mosk::project_facts::hooks {

// HOOK: the alternatives area (chosen-alternative summaries) fills this.
records::SpecifiedValueSummary specified_value(db::Connection&) { return {}; }

// HOOK: the permit files area (correspondence) fills this.
std::optional<records::LatestCorrespondence> latest_correspondence(db::Connection&) { return std::nullopt; }

}  // namespace mosk::project_facts::hooks
