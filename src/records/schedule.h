/*
 * Ties each plain struct to its JSON keys through a json_record overload; the unnamed json::Tag
 * argument only selects the type, so argument-dependent lookup can find the right overload.
 * Calendar and TaskListSnapshot nest other records, while the rest refer to their relatives by id
 * strings. Equality is defaulted and follows the members, but JSON follows the list in
 * json_record, so a new member needs an entry there too. JSON text from the tables either stays a
 * string, as in Calendar, or is parsed with stored_json_or_empty before it enters a snapshot.
 */
#pragma once
// Records of the schedule (snake_case keys), the task-list snapshot
// (camelCase keys) and the due-or-urgent task line with its reason and order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/record_instances.h"
#include "records/due_task.h"

namespace mosk::records {

namespace json = mosk::json;

// One row of schedule_items without remote_id and deleted_at.
struct ScheduleItem {
  std::string id;
  std::optional<std::string> parent_id;
  std::string kind;  // "phase", "activity" or "milestone"
  std::string name;
  std::optional<std::string> wbs_code;
  // Starts at 1.0, while the snapshot records below start their `position` at 0. Being a double,
  // it leaves room between neighbours: 1.5 fits between 1 and 2.
  double position = 1.0;
  std::optional<std::string> color;
  // The type binds the three gate fields neither to a `kind` nor to one another; each can be
  // absent by itself, so a reader tests each before use.
  std::optional<std::string> gate_kind;
  std::optional<std::string> gate_status;
  std::optional<std::string> gate_date;
  // Dates are held as text, so equality goes by characters: `2024-05-01` and `2024-5-1` would
  // count as different.
  std::optional<std::string> planned_start;
  std::optional<int64_t> duration_days;
  std::optional<std::string> calendar_id;
  std::optional<std::string> constraint_type;
  std::optional<std::string> constraint_date;
  std::optional<std::string> actual_start;
  std::optional<std::string> actual_finish;
  double pct_complete = 0;
  // Absent is not the same as 0: an item without a value and an item with 0 days compare unequal.
  std::optional<int64_t> remaining_days;
  std::optional<std::string> notes;
  std::string created_at;
  std::string updated_at;
  std::string updated_by;
  // Covers the bookkeeping fields too: two rows with the same plan but another `updated_at` are
  // unequal.
  bool operator==(const ScheduleItem&) const = default;
};
// Keys and members are paired by hand. Swapping two members of one type, such as planned_start and
// actual_start, still compiles and exchanges their values in the JSON.
inline auto json_record(json::Tag<ScheduleItem>) {
  using R = ScheduleItem;
  using json::field;
  return json::record<R>(
      "ScheduleItem", field("id", &R::id), field("parent_id", &R::parent_id), field("kind", &R::kind),
      field("name", &R::name), field("wbs_code", &R::wbs_code), field("position", &R::position),
      field("color", &R::color), field("gate_kind", &R::gate_kind), field("gate_status", &R::gate_status),
      field("gate_date", &R::gate_date), field("planned_start", &R::planned_start),
      field("duration_days", &R::duration_days), field("calendar_id", &R::calendar_id),
      field("constraint_type", &R::constraint_type), field("constraint_date", &R::constraint_date),
      field("actual_start", &R::actual_start), field("actual_finish", &R::actual_finish),
      field("pct_complete", &R::pct_complete), field("remaining_days", &R::remaining_days),
      field("notes", &R::notes), field("created_at", &R::created_at), field("updated_at", &R::updated_at),
      field("updated_by", &R::updated_by));
}

struct ScheduleDependency {
  std::string id;
  std::string pred_id;
  std::string succ_id;
  // The JSON key follows the member, not the column, so a client has to read `dep_type`.
  std::string dep_type;  // the column `type`
  // Signed, so a lag below zero, such as -2, can be held. The flag after it takes part in
  // equality: 2 days elapsed differs from 2 days not elapsed.
  int64_t lag_days = 0;
  bool lag_elapsed = false;
  std::string created_at;
  std::string updated_at;
  bool operator==(const ScheduleDependency&) const = default;
};
inline auto json_record(json::Tag<ScheduleDependency>) {
  using R = ScheduleDependency;
  return json::record<R>("ScheduleDependency", json::field("id", &R::id), json::field("pred_id", &R::pred_id),
                         json::field("succ_id", &R::succ_id), json::field("dep_type", &R::dep_type),
                         json::field("lag_days", &R::lag_days), json::field("lag_elapsed", &R::lag_elapsed),
                         json::field("created_at", &R::created_at), json::field("updated_at", &R::updated_at));
}

// Carries no bars: those are separate BaselineBar records that name their baseline in
// `baseline_id`.
struct ScheduleBaseline {
  std::string id;
  std::string name;
  std::string captured_at;
  bool is_active = false;
  std::string created_at;
  std::string updated_at;
  bool operator==(const ScheduleBaseline&) const = default;
};
inline auto json_record(json::Tag<ScheduleBaseline>) {
  using R = ScheduleBaseline;
  return json::record<R>("ScheduleBaseline", json::field("id", &R::id), json::field("name", &R::name),
                         json::field("captured_at", &R::captured_at), json::field("is_active", &R::is_active),
                         json::field("created_at", &R::created_at), json::field("updated_at", &R::updated_at));
}

// Has no id of its own; `baseline_id` and `item_id` together tell one bar from another. Start,
// finish and duration are each optional, and nothing here derives one from the other two.
struct BaselineBar {
  std::string baseline_id;
  std::string item_id;
  std::optional<std::string> bl_start;
  std::optional<std::string> bl_finish;
  std::optional<int64_t> bl_duration_days;
  bool operator==(const BaselineBar&) const = default;
};
inline auto json_record(json::Tag<BaselineBar>) {
  using R = BaselineBar;
  return json::record<R>("BaselineBar", json::field("baseline_id", &R::baseline_id),
                         json::field("item_id", &R::item_id), json::field("bl_start", &R::bl_start),
                         json::field("bl_finish", &R::bl_finish),
                         json::field("bl_duration_days", &R::bl_duration_days));
}

// Does not name its calendar; it belongs to the Calendar whose `exceptions` holds it, so taken out
// alone it no longer tells which one that was.
struct CalendarException {
  std::string id;
  std::string date;
  bool working = false;
  std::optional<std::string> label;
  bool operator==(const CalendarException&) const = default;
};
inline auto json_record(json::Tag<CalendarException>) {
  using R = CalendarException;
  return json::record<R>("CalendarException", json::field("id", &R::id), json::field("date", &R::date),
                         json::field("working", &R::working), json::field("label", &R::label));
}

struct Calendar {
  std::string id;
  std::string name;
  // Written as a JSON string, not as an array, so a client parses it a second time.
  // `[true,true,true,true,true,false,false]` is a Monday to Friday week; the same list with spaces
  // after the commas compares unequal, since the text is compared.
  std::string work_week;  // JSON text of 7 booleans, Monday first
  bool is_default = false;
  // Order counts in equality: the same exceptions in another order make a different Calendar.
  std::vector<CalendarException> exceptions;
  std::string created_at;
  std::string updated_at;
  bool operator==(const Calendar&) const = default;
};
inline auto json_record(json::Tag<Calendar>) {
  using R = Calendar;
  return json::record<R>("Calendar", json::field("id", &R::id), json::field("name", &R::name),
                         json::field("work_week", &R::work_week), json::field("is_default", &R::is_default),
                         json::field("exceptions", &R::exceptions), json::field("created_at", &R::created_at),
                         json::field("updated_at", &R::updated_at));
}

// Both numbers are counts, so `done` is no flag here as it is in TaskSnapshotTask; 2 of 5 is total
// 5, done 2. The type does not hold `done` to at most `total`.
struct ScheduleTaskLink {
  std::string item_id;
  int64_t total = 0;
  int64_t done = 0;
  bool operator==(const ScheduleTaskLink&) const = default;
};
inline auto json_record(json::Tag<ScheduleTaskLink>) {
  using R = ScheduleTaskLink;
  return json::record<R>("ScheduleTaskLink", json::field("item_id", &R::item_id), json::field("total", &R::total),
                         json::field("done", &R::done));
}

// A record with one member is still an object, `{"id": ...}`, so another key can be added without
// changing the shape clients read.
struct ScheduleTemplateEntry {
  std::string id;
  bool operator==(const ScheduleTemplateEntry&) const = default;
};
inline auto json_record(json::Tag<ScheduleTemplateEntry>) {
  return json::record<ScheduleTemplateEntry>("ScheduleTemplateEntry",
                                             json::field("id", &ScheduleTemplateEntry::id));
}

struct TaskSnapshotField {
  std::string id;
  std::string key;
  std::string label;
  std::string type;
  // Written as nested JSON, unlike Calendar's `work_week`. Text that failed to parse arrives as
  // `{}` and can't be told from a stored `{}`. Valid text of another shape, such as `[]`, stays as
  // it is, so a reader can't assume an object.
  Json options;  // stored options text parsed; see stored_json_or_empty
  double position = 0;
  bool operator==(const TaskSnapshotField&) const = default;
};
inline auto json_record(json::Tag<TaskSnapshotField>) {
  using R = TaskSnapshotField;
  return json::record<R>("TaskSnapshotField", json::field("id", &R::id), json::field("key", &R::key),
                         json::field("label", &R::label), json::field("type", &R::type),
                         json::field("options", &R::options), json::field("position", &R::position));
}

struct TaskSnapshotGroup {
  std::string id;
  std::string name;
  double position = 0;
  bool collapsed = false;
  bool operator==(const TaskSnapshotGroup&) const = default;
};
inline auto json_record(json::Tag<TaskSnapshotGroup>) {
  using R = TaskSnapshotGroup;
  return json::record<R>("TaskSnapshotGroup", json::field("id", &R::id), json::field("name", &R::name),
                         json::field("position", &R::position), json::field("collapsed", &R::collapsed));
}

// Tasks are kept flat: a subtask is no child object but names its parent in `parent_task_id`, and
// a client rebuilds the tree from the ids.
struct TaskSnapshotTask {
  std::string id;
  std::optional<std::string> parent_task_id;
  std::optional<std::string> group_id;
  std::string title;
  bool done = false;
  std::optional<std::string> notes;
  double position = 0;
  Json values;  // stored field values parsed; see stored_json_or_empty
  bool operator==(const TaskSnapshotTask&) const = default;
};
// The camelCase keys are spelled out by hand, since they differ from the member names; a new
// member of two words needs the same care.
inline auto json_record(json::Tag<TaskSnapshotTask>) {
  using R = TaskSnapshotTask;
  return json::record<R>("TaskSnapshotTask", json::field("id", &R::id),
                         json::field("parentTaskId", &R::parent_task_id), json::field("groupId", &R::group_id),
                         json::field("title", &R::title), json::field("done", &R::done),
                         json::field("notes", &R::notes), json::field("position", &R::position),
                         json::field("values", &R::values));
}

struct TaskListSnapshot {
  std::string list_id;
  std::optional<std::string> group_id;
  // Takes part in equality, so two snapshots of an unchanged list taken at different times are
  // unequal.
  std::string snapshot_at;
  std::string list_name;
  std::vector<TaskSnapshotField> fields;
  std::vector<TaskSnapshotGroup> groups;
  std::vector<TaskSnapshotTask> tasks;
  bool operator==(const TaskListSnapshot&) const = default;
};
inline auto json_record(json::Tag<TaskListSnapshot>) {
  using R = TaskListSnapshot;
  return json::record<R>("TaskListSnapshot", json::field("listId", &R::list_id),
                         json::field("groupId", &R::group_id), json::field("snapshotAt", &R::snapshot_at),
                         json::field("listName", &R::list_name), json::field("fields", &R::fields),
                         json::field("groups", &R::groups), json::field("tasks", &R::tasks));
}

// A stored JSON text (field options, task values) as a value; an empty
// object when the text is not valid JSON.
Json stored_json_or_empty(std::string_view text);

}  // namespace mosk::records

// Read and written once, in records/schedule_instances.cpp.
#define MOSK_SCHEDULE_RECORDS(X) \
  X(mosk::records::ScheduleItem) \
  X(mosk::records::ScheduleDependency) \
  X(mosk::records::ScheduleBaseline) \
  X(mosk::records::BaselineBar) \
  X(mosk::records::CalendarException) \
  X(mosk::records::Calendar) \
  X(mosk::records::ScheduleTaskLink) \
  X(mosk::records::ScheduleTemplateEntry) \
  X(mosk::records::TaskSnapshotField) \
  X(mosk::records::TaskSnapshotGroup) \
  X(mosk::records::TaskSnapshotTask) \
  X(mosk::records::TaskListSnapshot)
// Stands outside the namespace, hence the full names in the list. The same list is expanded again
// with MOSK_JSON_RECORD_INSTANCE in the instances file, so a record added above is entered once
// and both expansions cover it.
MOSK_SCHEDULE_RECORDS(MOSK_JSON_RECORD_EXTERN)
