/*
 * Holds the built-in templates as constant tables and writes a chosen one into an empty schedule.
 * Items and links name each other by short keys, which apply_template swaps for fresh ids before
 * it inserts anything. The order of a table matters: it sets the positions, puts each phase ahead
 * of its children and decides which activity starts today. Rows go straight into the tables rather
 * than through the setters, and one log row stands for the whole change.
 */
#include "schedule/templates.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "db/change_log.h"
#include "error/app_error.h"
#include "i18n/i18n.h"
#include "schedule/calendars.h"
#include "schedule/items.h"
#include "util/ids.h"

namespace mosk::schedule::item_templates {
namespace {

// Typed empty values keep the table rows below short and are stored as NULL.
constexpr std::optional<std::string_view> kNone = std::nullopt;
constexpr std::optional<int64_t> kNoDuration = std::nullopt;

// Phases carry no duration of their own, and no link in any template refers to one. Only
// activities and milestones are linked.
constexpr TemplateItem kFitoutItems[] = {
    {"p1", "phase", "Pre-construction", "1", kNone, kNone, kNoDuration},
    {"a1", "activity", "Site setup", "1.1", "p1", kNone, 5},
    {"a2", "activity", "Demolition", "1.2", "p1", kNone, 8},
    {"p2", "phase", "First fix", "2", kNone, kNone, kNoDuration},
    {"a3", "activity", "First-fix electrics", "2.1", "p2", kNone, 10},
    {"a4", "activity", "First-fix plumbing", "2.2", "p2", kNone, 8},
    {"p3", "phase", "Finishes", "3", kNone, kNone, kNoDuration},
    {"a5", "activity", "Plastering", "3.1", "p3", kNone, 6},
    {"a6", "activity", "Decoration", "3.2", "p3", kNone, 7},
    {"m1", "milestone", "Handover", "3.3", "p3", kNone, 0},
};
// The SS link with lag 2 lets a4 start two days after a3 starts, so the two overlap. The FS links
// around it wait for the predecessor to finish.
constexpr TemplateLink kFitoutLinks[] = {
    {"a1", "a2", "FS", 0}, {"a2", "a3", "FS", 0}, {"a3", "a4", "SS", 2},
    {"a4", "a5", "FS", 0}, {"a5", "a6", "FS", 0}, {"a6", "m1", "FS", 0},
};

// The milestones here carry a gate_kind, which is copied to the item as it stands. gate_status and
// gate_date are not set by a template.
constexpr TemplateItem kPermitItems[] = {
    {"p1", "phase", "Design", "1", kNone, kNone, kNoDuration},
    {"a1", "activity", "Design development", "1.1", "p1", kNone, 15},
    {"m1", "milestone", "Pre-application enquiry", "1.2", "p1", "pre_app_enquiry", 0},
    {"p2", "phase", "Permitting", "2", kNone, kNone, kNoDuration},
    {"a2", "activity", "Prepare and submit application", "2.1", "p2", kNone, 15},
    {"m2", "milestone", "Permission granted", "2.2", "p2", "permission_granted", 0},
    {"p3", "phase", "Construction", "3", kNone, kNone, kNoDuration},
    {"m3", "milestone", "Notice to commence work", "3.1", "p3", "notice_to_commence", 0},
    {"a3", "activity", "Construction", "3.2", "p3", kNone, 60},
    {"m4", "milestone", "Completion sign-off", "3.3", "p3", "completion_signoff", 0},
};
constexpr TemplateLink kPermitLinks[] = {
    {"a1", "m1", "FS", 0}, {"m1", "a2", "FS", 0}, {"a2", "m2", "FS", 0},
    {"m2", "m3", "FS", 0}, {"m3", "a3", "FS", 0}, {"a3", "m4", "FS", 0},
};

constexpr TemplateItem kRibaItems[] = {
    {"s1", "phase", "Stage 1: Preparation & Briefing", "1", kNone, kNone, kNoDuration},
    {"a1", "activity", "Briefing", "1.1", "s1", kNone, 10},
    {"s2", "phase", "Stage 2: Concept Design", "2", kNone, kNone, kNoDuration},
    {"a2", "activity", "Concept design", "2.1", "s2", kNone, 15},
    {"s3", "phase", "Stage 3: Spatial Coordination", "3", kNone, kNone, kNoDuration},
    {"a3", "activity", "Developed design", "3.1", "s3", kNone, 15},
    {"m1", "milestone", "Planning application", "3.2", "s3", kNone, 0},
    {"s4", "phase", "Stage 4: Technical Design", "4", kNone, kNone, kNoDuration},
    {"a4", "activity", "Technical design", "4.1", "s4", kNone, 20},
    {"s5", "phase", "Stage 5: Manufacturing & Construction", "5", kNone, kNone, kNoDuration},
    {"a5", "activity", "Construction", "5.1", "s5", kNone, 60},
    {"s6", "phase", "Stage 6: Handover", "6", kNone, kNone, kNoDuration},
    {"m2", "milestone", "Practical completion", "6.1", "s6", kNone, 0},
};
// a3 has two successors, m1 and a4. Nothing follows m1, so the technical design does not wait for
// that milestone.
constexpr TemplateLink kRibaLinks[] = {
    {"a1", "a2", "FS", 0}, {"a2", "a3", "FS", 0}, {"a3", "m1", "FS", 0},
    {"a3", "a4", "FS", 0}, {"a4", "a5", "FS", 0}, {"a5", "m2", "FS", 0},
};

constexpr TemplateItem kNorwayItems[] = {
    {"p1", "phase", "Concept design", "1", kNone, kNone, kNoDuration},
    {"a1", "activity", "Concept design", "1.1", "p1", kNone, 15},
    {"m1", "milestone", "Pre-application meeting", "1.2", "p1", "forhandskonferanse", 0},
    {"p2", "phase", "Preliminary design", "2", kNone, kNone, kNoDuration},
    {"a2", "activity", "Preliminary design", "2.1", "p2", kNone, 20},
    {"m2", "milestone", "Outline permit granted", "2.2", "p2", "rammetillatelse", 0},
    {"p3", "phase", "Detailed design", "3", kNone, kNone, kNoDuration},
    {"a3", "activity", "Detailed design", "3.1", "p3", kNone, 25},
    {"m3", "milestone", "Permission to start work", "3.2", "p3", "ig", 0},
    {"p4", "phase", "Execution", "4", kNone, kNone, kNoDuration},
    {"a4", "activity", "Construction", "4.1", "p4", kNone, 60},
    {"m4", "milestone", "Completion certificate", "4.2", "p4", "ferdigattest", 0},
};
// A single chain in which every milestone sits between two activities, except m4, which ends it.
constexpr TemplateLink kNorwayLinks[] = {
    {"a1", "m1", "FS", 0}, {"m1", "a2", "FS", 0}, {"a2", "m2", "FS", 0}, {"m2", "a3", "FS", 0},
    {"a3", "m3", "FS", 0}, {"m3", "a4", "FS", 0}, {"a4", "m4", "FS", 0},
};

// The spans point at the constant arrays above, which last as long as the program, so what
// builtin_templates returns stays valid too.
constexpr BuiltinTemplate kTemplates[] = {
    {"fitout", kFitoutItems, kFitoutLinks},
    {"permit", kPermitItems, kPermitLinks},
    {"riba", kRibaItems, kRibaLinks},
    {"norway", kNorwayItems, kNorwayLinks},
};

// Makes an owned string for binding and keeps an absent value absent, so that the column becomes
// NULL.
template <class T>
std::optional<std::string> text_of(const std::optional<T>& v) {
  return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

}  // namespace

std::span<const BuiltinTemplate> builtin_templates() { return kTemplates; }

// Both refusals come before the first write, so a refused call changes nothing. Only live items
// count as existing ones; deleted rows do not stand in the way.
int64_t apply_template(dispatch::Write& w, std::string_view template_id, std::string_view lang) {
  const BuiltinTemplate* tpl = nullptr;
  for (const auto& t : kTemplates)
    if (t.id == template_id) tpl = &t;
  if (!tpl) throw AppError::invalid("unknown template: " + std::string(template_id));
  if (items::count_items(w.conn) > 0)
    throw AppError::invalid("the schedule already has items; clear it before applying a template");
  calendars::ensure_default_calendar(w);

  const std::string today = format_date(date_of(w.time()));
  // The map's keys are views into the constant tables and need no copies. Every id is made up
  // front, so that parents and links can be resolved by key whatever order they come in. A key
  // missing from its template would make ids.at throw.
  std::unordered_map<std::string_view, std::string> ids;
  for (const auto& item : tpl->items) ids[item.key] = new_uuid();
  const i18n::Strings strings = i18n::load_strings(lang);
  // For item a1 of "fitout" the full key is schedule.template.fitout.item.a1. Changing a template
  // id or an item key therefore also changes the catalogue entry it looks for.
  const std::string key_prefix = "schedule.template." + std::string(tpl->id) + ".item.";

  auto insert_item = w.conn.prepare(
      "INSERT INTO schedule_items (id, parent_id, kind, name, wbs_code, position, gate_kind, planned_start, "
      "duration_days, pct_complete, created_at, updated_at, updated_by) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 0, ?10, ?10, 'template')");
  bool first_activity = true;
  for (size_t i = 0; i < tpl->items.size(); ++i) {
    const TemplateItem& item = tpl->items[i];
    std::optional<std::string> planned_start;
    // Only the first activity in table order gets a planned start. Phases and milestones before it
    // are passed over, and all other items keep NULL.
    if (item.kind == "activity" && first_activity) {
      planned_start = today;
      first_activity = false;
    }
    std::optional<std::string> parent_id;
    if (item.parent) parent_id = ids.at(*item.parent);
    // Positions count from 1 in table order, so "fitout" gets 1 to 10 with no ties.
    // list_plan_fields depends on distinct positions stored as real numbers, hence the cast to
    // double.
    insert_item.bind_all(ids.at(item.key), parent_id, item.kind,
                         i18n::translate(strings, key_prefix + std::string(item.key), item.name), item.wbs_code,
                         static_cast<double>(i + 1), text_of(item.gate_kind), planned_start, item.duration_days,
                         w.now());
    insert_item.run();
    // The statement is reused for each row, and SQLite takes new bindings only after a reset.
    insert_item.reset();
  }

  auto insert_link = w.conn.prepare(
      "INSERT INTO schedule_dependencies (id, pred_id, succ_id, type, lag_days, lag_elapsed, created_at, "
      "updated_at, updated_by) VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6, ?6, 'template')");
  // Links are inserted directly, without the trial computation of create_dependency, so the tables
  // themselves must not contain a loop.
  for (const TemplateLink& link : tpl->links) {
    insert_link.bind_all(new_uuid(), ids.at(link.pred), ids.at(link.succ), link.type, link.lag_days, w.now());
    insert_link.run();
    insert_link.reset();
  }

  // Written outright, not through ensure_data_date, which would keep a date left from an earlier
  // schedule. The data date thus equals the first activity's planned start.
  db::meta_set(w.conn, items::kDataDateKey, today);
  w.log("schedule_items", "*", "template", std::nullopt, std::nullopt, std::string(tpl->id));
  // Counts phases and milestones as well as activities, but not links: 10 for "fitout".
  return static_cast<int64_t>(tpl->items.size());
}

}  // namespace mosk::schedule::item_templates
