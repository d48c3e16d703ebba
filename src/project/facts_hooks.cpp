#include "project/facts_hooks.h"

#include "alternatives/summaries.h"

namespace mosk::project_facts::hooks {

records::SpecifiedValueSummary specified_value(db::Connection& conn) {
  return alternatives::summaries::specified_value(conn);
}

// HOOK: the permit files area (correspondence) fills this.
std::optional<records::LatestCorrespondence> latest_correspondence(db::Connection&) { return std::nullopt; }

}  // namespace mosk::project_facts::hooks
