#include "project/facts_hooks.h"

#include "byggesak/correspondence.h"

namespace mosk::project_facts::hooks {

// HOOK: the alternatives area (chosen-alternative summaries) fills this.
records::SpecifiedValueSummary specified_value(db::Connection&) { return {}; }

std::optional<records::LatestCorrespondence> latest_correspondence(db::Connection& conn) {
  return byggesak::correspondence::latest_entry(conn);
}

}  // namespace mosk::project_facts::hooks
