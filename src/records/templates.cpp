/*
 * Condenses a permit-case template into its list entry and renders three kinds of template as
 * indented JSON.
 */
#include "records/templates.h"

namespace mosk::records {

ByggesakTemplateSummary summarize(const ByggesakTemplate& t) {
  // The slot count starts at 0 and is summed below: sections with 2 and 3 slots give section_count
  // 2, slot_count 5.
  ByggesakTemplateSummary s{t.id, t.name, t.description, static_cast<int64_t>(t.sections.size()), 0};
  for (const auto& section : t.sections) s.slot_count += static_cast<int64_t>(section.slots.size());
  return s;
}

std::string serialize_pretty(const DocumentTemplate& t) { return json::to_text(t, json::Layout::Pretty); }
std::string serialize_pretty(const Template& t) { return json::to_text(t, json::Layout::Pretty); }
std::string serialize_pretty(const ByggesakTemplate& t) { return json::to_text(t, json::Layout::Pretty); }

}  // namespace mosk::records
