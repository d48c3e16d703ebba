/*
 * Stores the fields a task list defines. A new field gets a key derived from its label and unique
 * among the list's live fields; the key then stays fixed. Options are JSON text whose required
 * shape depends on the type: a strict check guards writes, while a lenient reader collects choice
 * ids. Creation relies on the caller having checked type and options, whereas changing options
 * checks them itself. Creating and changing a field log the write, then read the row back.
 */
#include "tasks/fields.h"

#include <algorithm>

#include "dispatch/rules.h"
#include "error/app_error.h"
#include "json/record.h"
#include "tasks/checks.h"
#include "util/ids.h"
#include "util/unicode.h"

namespace mosk::tasks::fields {

namespace {

// Both queries list the same nine columns in the order task_field_from_row reads them, indexes 0
// to 8; change all three together.
constexpr const char* kSelectLive =
    "SELECT id, list_id, key, label, type, options, position, created_at, updated_at FROM task_fields"
    " WHERE list_id = ?1 AND deleted_at IS NULL ORDER BY position ASC, created_at ASC";
constexpr const char* kSelectOne =
    "SELECT id, list_id, key, label, type, options, position, created_at, updated_at FROM task_fields"
    " WHERE id = ?1 AND deleted_at IS NULL";

[[noreturn]] void not_found(const std::string& id) { throw AppError::invalid("task field not found: " + id); }

bool is_select(std::string_view type) { return type == "single_select" || type == "multi_select"; }

bool ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// True when a live field of the list holds `key`; a failing lookup counts as
// free, which ends the search.
bool key_taken(db::Connection& conn, const std::string& list_id, const std::string& key) {
  return rules::row_exists(conn, "SELECT 1 FROM task_fields WHERE list_id = ?1 AND key = ?2 AND deleted_at IS NULL",
                           list_id, key);
}

}  // namespace

void require_field_type(std::string_view type) {
  rules::require_in_set(kAllowedFieldTypes, type, "field type must be one of: ");
}

// Each default has to pass validate_field_options, so the select types start with an empty choices
// array.
std::string default_options(std::string_view type) { return is_select(type) ? R"({"choices":[]})" : "{}"; }

void validate_field_options(std::string_view type, std::string_view options) {
  const Json value = require_json_object(options, "options");
  // For other types, an object with whatever content is accepted.
  if (!is_select(type)) return;
  auto choices = value.find("choices");
  if (choices == value.end() || !choices->is_array())
    throw AppError::invalid(std::string(type) + " options must have a choices array");
  for (const auto& choice : *choices) {
    // find is called only on objects; for anything else end() stands for "not found", so the test
    // below can compare the iterators either way.
    auto id = choice.is_object() ? choice.find("id") : choice.end();
    auto label = choice.is_object() ? choice.find("label") : choice.end();
    if (!choice.is_object() || id == choice.end() || !id->is_string() || label == choice.end() ||
        !label->is_string())
      throw AppError::invalid("each " + std::string(type) + " choice needs string id and label");
  }
}

// Does not throw on malformed options: bad JSON or a missing array gives an empty set, and a
// choice without a string id is skipped. {"choices":[{"id":"a"},{"id":5},7]} gives just "a".
std::set<std::string> choice_id_set(std::string_view options) {
  std::set<std::string> ids;
  Json value;
  try {
    value = json::parse(options);
  } catch (const json::ReadError&) {
    return ids;
  }
  if (!value.is_object()) return ids;
  auto choices = value.find("choices");
  if (choices == value.end() || !choices->is_array()) return ids;
  for (const auto& choice : *choices) {
    if (!choice.is_object()) continue;
    auto id = choice.find("id");
    if (id != choice.end() && id->is_string()) ids.insert(id->get<std::string>());
  }
  return ids;
}

bool choices_contain_id(std::string_view options, std::string_view id) {
  return choice_id_set(options).contains(std::string(id));
}

// Each run of other characters becomes one underscore, written only once a further letter or digit
// follows, so none stands at either end. " Due Date (UTC)!" gives "due_date_utc"; a label without
// ASCII letters or digits gives "field".
std::string slug_from_label(std::string_view label) {
  const std::string lower = to_lower(label);
  std::string out;
  bool separated = false;
  for (size_t pos = 0; pos < lower.size();) {
    const char32_t c = next_code_point(lower, pos);
    if (!ascii_alnum(c)) {
      separated = true;
      continue;
    }
    if (separated && !out.empty()) out += '_';
    // Only ASCII gets this far, so the cast loses nothing.
    out += static_cast<char>(c);
    separated = false;
  }
  return out.empty() ? "field" : out;
}

TaskFieldRow task_field_from_row(const db::Statement& st) {
  return TaskFieldRow{st.get_text(0), st.get_text(1),   st.get_text(2), st.get_text(3), st.get_text(4),
                      st.get_text(5), st.get_double(6), st.get_text(7), st.get_text(8)};
}

std::vector<TaskFieldRow> list_task_fields(db::Connection& conn, const std::string& list_id) {
  return db::query_rows(conn, kSelectLive, task_field_from_row, list_id);
}

TaskFieldRow get_task_field(db::Connection& conn, const std::string& id) {
  return db::query_row(conn, kSelectOne, task_field_from_row, id);
}

TaskFieldRow create_task_field(dispatch::Write& w, const std::string& list_id, const std::string& label,
                               const std::string& type, const std::string& options) {
  const std::string id = new_uuid();
  require_live_list(w.conn, list_id);
  const std::string base = slug_from_label(label);
  std::string key = base;
  // The number is added to the base, not to the last attempt: with "cost" and "cost_2" taken, the
  // next key is "cost_3".
  for (int n = 2; key_taken(w.conn, list_id, key); ++n) key = base + "_" + std::to_string(n);
  const double position = rules::next_position_or_first(w.conn, "task_fields", "list_id = ?1", list_id);
  w.conn.execute(
      "INSERT INTO task_fields (id, list_id, key, label, type, options, position, created_at, updated_at)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)",
      id, list_id, key, label, type, options, position, w.now());
  w.log("task_fields", id, "insert");
  return get_task_field(w.conn, id);
}

TaskFieldRow rename_task_field(dispatch::Write& w, const std::string& id, const std::string& label) {
  rename_live(w, "task_fields", "label", "task field", id, label);
  return get_task_field(w.conn, id);
}

TaskFieldRow set_task_field_options(dispatch::Write& w, const std::string& id, const std::string& options) {
  auto st = w.conn.prepare("SELECT type, options FROM task_fields WHERE id = ?1 AND deleted_at IS NULL");
  st.bind(1, id);
  if (!st.step()) not_found(id);
  const std::string type = st.get_text(0), old = st.get_text(1);
  // Type and old options are already copied into strings; the reset ends the read before the
  // UPDATE on the same table.
  st.reset();
  validate_field_options(type, options);
  w.conn.execute("UPDATE task_fields SET options = ?1, updated_at = ?2 WHERE id = ?3", options, w.now(), id);
  // Options are JSON text already, so they are logged as they are, whereas rename_live has to turn
  // plain text into JSON strings. Equal options are written and logged too.
  w.log("task_fields", id, "update", "options", old, options);
  return get_task_field(w.conn, id);
}

std::vector<TaskFieldRow> reorder_task_fields(dispatch::Write& w, const std::string& list_id,
                                              const std::vector<std::string>& ordered_ids) {
  // Only this list's live fields are compared with the given order.
  auto live = rules::texts(w.conn, "SELECT id FROM task_fields WHERE list_id = ?1 AND deleted_at IS NULL", list_id);
  rules::renumber(w, "task_fields", "task_fields_reorder", live, ordered_ids);
  return list_task_fields(w.conn, list_id);
}

void delete_task_field(dispatch::Write& w, const std::string& id) {
  // soft_delete does not test deleted_at, so without this check a second deletion would set a new
  // time and log again.
  require_live(w.conn, "task_fields", "task field", id);
  soft_delete(w, "task_fields", id);
}

}  // namespace mosk::tasks::fields
