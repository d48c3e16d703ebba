/*
 * Answers the two project-facts hooks by passing the caller's connection straight to the
 * alternatives and byggesak queries, whose errors reach the caller unchanged.
 */
#include "project/facts_hooks.h"

#include "alternatives/summaries.h"
#include "byggesak/correspondence.h"

namespace mosk::project_facts::hooks {

records::SpecifiedValueSummary specified_value(db::Connection& conn) {
  return alternatives::summaries::specified_value(conn);
}

std::optional<records::LatestCorrespondence> latest_correspondence(db::Connection& conn) {
  return byggesak::correspondence::latest_entry(conn);
}

}  // namespace mosk::project_facts::hooks
