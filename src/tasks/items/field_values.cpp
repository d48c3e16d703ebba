/*
 * Validates a value for a user-defined field and stores it in the JSON object that a task keeps in
 * field_values. set_task_field_value loads the live task and the live field, requires both to be
 * in the same list, and passes the field's stored type and options to validate_task_field_value.
 * Only then does it edit the parsed object, sort it, write the whole text back and log the single
 * member that was set. The first rule broken ends the call through fail, before anything is
 * written.
 */
#include "tasks/items/field_values.h"

#include <array>
#include <optional>
#include <utility>

#include "dispatch/rules.h"
#include "error/app_error.h"
#include "json/record.h"
#include "tasks/checks.h"
#include "tasks/fields.h"
#include "tasks/items/tasks.h"
#include "util/time.h"

namespace mosk::tasks::items {

namespace {

bool is_date_value(const std::string& text) { return parse_ymd(text) || parse_rfc3339(text); }

// Reports the first bad entry in array order. An empty array passes, and a repeated id is accepted
// because entries are not compared with one another.
void require_choice_ids(const Json& value, std::string_view options) {
  if (!value.is_array()) fail("multi_select value must be an array of choice ids");
  const auto ids = fields::choice_id_set(options);
  for (const auto& entry : value) {
    if (!entry.is_string()) fail("multi_select entries must be choice id strings");
    const auto& id = entry.get_ref<const std::string&>();
    if (!ids.contains(id)) fail("'" + id + "' is not a choice id of this multi_select field");
  }
}

// Members beyond these three are not looked at. The type tests follow the end() tests, since a
// missing member has no value to examine.
bool is_checklist_entry(const Json& entry) {
  if (!entry.is_object()) return false;
  auto id = entry.find("id"), label = entry.find("label"), done = entry.find("done");
  return id != entry.end() && id->is_string() && label != entry.end() && label->is_string() && done != entry.end() &&
         done->is_boolean();
}

// The stored values as an object; anything else counts as empty.
Json stored_object(const std::string& text) {
  // A parse error and a parsed value that is no object both fall through to the empty object at
  // the end, so unreadable stored text does not block a new value.
  try {
    Json value = json::parse(text);
    if (value.is_object()) return value;
  } catch (const json::ReadError&) {
  }
  return Json::object();
}

}  // namespace

void validate_task_field_value(std::string_view type, std::string_view options, const Json& value) {
  // Comes before the type is looked at, so a value can be removed even from a field whose type is
  // unknown to the chain below.
  if (value.is_null()) return;
  if (type == "text" || type == "long_text") {
    if (!value.is_string()) fail("text value must be a string");
  } else if (type == "date") {
    if (!value.is_string()) fail("date value must be a string");
    if (!is_date_value(value.get_ref<const std::string&>())) fail("date value must be YYYY-MM-DD or RFC 3339");
  } else if (type == "number") {
    // Whole numbers and fractions both pass; a number sent as a string does not.
    if (!value.is_number()) fail("number value must be a number");
  } else if (type == "person") {
    if (!value.is_string()) fail("person value must be a string");
  } else if (type == "checkbox") {
    if (!value.is_boolean()) fail("checkbox value must be a boolean");
  } else if (type == "checklist") {
    if (!value.is_array()) fail("checklist value must be an array");
    for (const auto& entry : value) {
      if (!is_checklist_entry(entry)) fail("each checklist entry must be {id: string, label: string, done: bool}");
    }
  } else if (type == "single_select") {
    if (!value.is_string()) fail("single_select value must be a choice id string");
    const auto& id = value.get_ref<const std::string&>();
    // The id is matched against the field's options as they are now; values stored earlier are not
    // checked again here.
    if (!fields::choices_contain_id(options, id)) fail("'" + id + "' is not a choice id of this single_select field");
  } else if (type == "multi_select") {
    require_choice_ids(value, options);
  } else {
    fail("cannot set values for unknown field type '" + std::string(type) + "'");
  }
}

records::TaskRow set_task_field_value(dispatch::Write& w, const std::string& id, const std::string& field_id,
                                      const Json& value) {
  using Pair = std::pair<std::string, std::string>;
  // The list and the stored values come from one row, so the list check and the edit below work on
  // the same state of the task.
  auto task = rules::find_row(
      w.conn, "SELECT list_id, field_values FROM tasks WHERE id = ?1 AND deleted_at IS NULL",
      [](const db::Statement& st) {
        return Pair{st.get_text(0), st.get_text(1)};
      },
      id);
  if (!task) fail("task not found: " + id);
  auto field = rules::find_row(
      w.conn, "SELECT list_id, type, options FROM task_fields WHERE id = ?1 AND deleted_at IS NULL",
      [](const db::Statement& st) {
        return std::array<std::string, 3>{st.get_text(0), st.get_text(1), st.get_text(2)};
      },
      field_id);
  if (!field) fail("task field not found: " + field_id);
  const auto& [field_list, type, options] = *field;
  if (field_list != task->first) fail("field belongs to a different list than the task");
  validate_task_field_value(type, options, value);

  Json values = stored_object(task->second);
  // A reference into values, not a copy: erasing or assigning through it changes the object that
  // is written below.
  auto& members = values.get_ref<Json::object_t&>();
  auto old = members.find(field_id);
  // The old value must be turned into text before the edit, because old points at the member that
  // is then erased or overwritten. With {"f1":3} stored, setting f1 to 5 logs "3" and "5" and
  // stores {"f1":5}; setting it to null logs "3" and "null" and stores {}.
  const std::string old_text = old == members.end() ? "null" : dispatch::compact_json(old->second);
  if (value.is_null()) {
    // Removing a value that is not there leaves the object as it was, but the row is still written
    // and logged with "null" on both sides.
    if (old != members.end()) members.erase(old);
  } else {
    members[field_id] = value;
  }
  // Values read back from text come sorted at every level; sorting here too
  // keeps the stored text the same whatever the history of writes.
  json::sort_keys(values);
  w.conn.execute("UPDATE tasks SET field_values = ?1, updated_at = ?2 WHERE id = ?3", dispatch::compact_json(values),
                 w.now(), id);
  w.log("tasks", id, "update", field_id, old_text, dispatch::compact_json(value));
  return get_task(w.conn, id);
}

}  // namespace mosk::tasks::items
