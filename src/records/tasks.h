#pragma once
// The due-or-urgent order and the row records of task lists, groups, fields
// and tasks; the presentation-cell precedence that the versions repair keeps the
// first of.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/record_instances.h"
#include "records/due_task.h"
#include "util/time.h"

namespace mosk::records {

namespace json = mosk::json;

// Stable sort: urgency rank (overdue+high, overdue, due soon+high, due soon,
// high priority only), then due date (none or unreadable last), then title.
void sort_due_or_urgent(std::vector<DueOrUrgentTask>& tasks);

// A presentation cell competing to be kept by the versions repair.
struct CellCandidate {
  std::string id;
  std::string subject_id;
  std::string version_id;
  std::string status;
  std::string updated_at;
  bool operator==(const CellCandidate&) const = default;
};
// Sorts the best first: subjects in `preferred` first, then status
// (approved, sent, draft, other), then latest `updated_at`, then id.
void sort_cells_by_precedence(std::vector<CellCandidate>& cells, const std::set<std::string>& preferred);

struct TaskRow {
  std::string id;
  std::string list_id;
  std::optional<std::string> parent_task_id;
  std::optional<std::string> group_id;
  std::string title;
  bool done = false;
  std::optional<std::string> notes;
  double position = 0;
  std::string values;  // JSON text, passed through
  std::optional<std::string> schedule_item_id;
  std::string attachments;  // JSON text, passed through
  std::optional<std::string> due_date;
  std::optional<std::string> priority;
  std::optional<std::string> assignee_name;
  std::string created_at;
  std::string updated_at;
  bool operator==(const TaskRow&) const = default;
};
inline auto json_record(json::Tag<TaskRow>) {
  using R = TaskRow;
  return json::record<R>(
      "TaskRow", json::field("id", &R::id), json::field("list_id", &R::list_id),
      json::field("parent_task_id", &R::parent_task_id), json::field("group_id", &R::group_id),
      json::field("title", &R::title), json::field("done", &R::done), json::field("notes", &R::notes),
      json::field("position", &R::position), json::field("values", &R::values),
      json::field("schedule_item_id", &R::schedule_item_id), json::field("attachments", &R::attachments),
      json::field("due_date", &R::due_date), json::field("priority", &R::priority),
      json::field("assignee_name", &R::assignee_name), json::field("created_at", &R::created_at),
      json::field("updated_at", &R::updated_at));
}

struct TaskListRow {
  std::string id;
  std::string name;
  double position = 0;
  std::string view_config;  // JSON text
  std::string created_at;
  std::string updated_at;
  bool operator==(const TaskListRow&) const = default;
};
inline auto json_record(json::Tag<TaskListRow>) {
  using R = TaskListRow;
  return json::record<R>("TaskListRow", json::field("id", &R::id), json::field("name", &R::name),
                         json::field("position", &R::position), json::field("view_config", &R::view_config),
                         json::field("created_at", &R::created_at), json::field("updated_at", &R::updated_at));
}

struct TaskGroupRow {
  std::string id;
  std::string list_id;
  std::string name;
  double position = 0;
  bool collapsed = false;
  std::string created_at;
  std::string updated_at;
  bool operator==(const TaskGroupRow&) const = default;
};
inline auto json_record(json::Tag<TaskGroupRow>) {
  using R = TaskGroupRow;
  return json::record<R>("TaskGroupRow", json::field("id", &R::id), json::field("list_id", &R::list_id),
                         json::field("name", &R::name), json::field("position", &R::position),
                         json::field("collapsed", &R::collapsed), json::field("created_at", &R::created_at),
                         json::field("updated_at", &R::updated_at));
}

struct TaskFieldRow {
  std::string id;
  std::string list_id;
  std::string key;
  std::string label;
  std::string type;
  std::string options;  // JSON text, passed through
  double position = 0;
  std::string created_at;
  std::string updated_at;
  bool operator==(const TaskFieldRow&) const = default;
};
inline auto json_record(json::Tag<TaskFieldRow>) {
  using R = TaskFieldRow;
  return json::record<R>("TaskFieldRow", json::field("id", &R::id), json::field("list_id", &R::list_id),
                         json::field("key", &R::key), json::field("label", &R::label), json::field("type", &R::type),
                         json::field("options", &R::options), json::field("position", &R::position),
                         json::field("created_at", &R::created_at), json::field("updated_at", &R::updated_at));
}

}  // namespace mosk::records

// Read and written once, in records/tasks_instances.cpp.
#define MOSK_TASKS_RECORDS(X) \
  X(mosk::records::TaskRow) \
  X(mosk::records::TaskListRow) \
  X(mosk::records::TaskGroupRow) \
  X(mosk::records::TaskFieldRow)
MOSK_TASKS_RECORDS(MOSK_JSON_RECORD_EXTERN)
