#pragma once
// The four built-in schedule templates, the only way items come into being:
// applying one to an empty schedule writes its phases, activities and
// milestones (named in the interface language) and their links, starts the
// first activity today, sets the data date and ensures the default calendar.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "dispatch/write.h"

namespace mosk::schedule::item_templates {

struct TemplateItem {
  std::string_view key;   // unique in its template: p1, a1, m1, s1 ...
  std::string_view kind;  // "phase", "activity" or "milestone"
  std::string_view name;  // English; the catalogue key is schedule.template.<id>.item.<key>
  std::string_view wbs_code;
  std::optional<std::string_view> parent;  // the key of a phase listed earlier
  std::optional<std::string_view> gate_kind;
  std::optional<int64_t> duration_days;  // none for phases, 0 for milestones
};

struct TemplateLink {
  std::string_view pred;
  std::string_view succ;
  std::string_view type;  // "FS" or "SS"
  int64_t lag_days = 0;
};

struct BuiltinTemplate {
  std::string_view id;
  std::span<const TemplateItem> items;
  std::span<const TemplateLink> links;
};

// "fitout", "permit", "riba", "norway", in this order.
std::span<const BuiltinTemplate> builtin_templates();

// Returns the number of items created. "unknown template: " + id (exact,
// case-sensitive); "the schedule already has items; clear it before applying
// a template" when any live item exists. Today is the write's date in UTC.
int64_t apply_template(dispatch::Write& w, std::string_view template_id, std::string_view lang);

}  // namespace mosk::schedule::item_templates
