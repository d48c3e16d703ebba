/*
 * Checks incoming values for single task columns and writes those columns. The require_ functions
 * look at their arguments alone and touch no database; the setters do not call them, so a caller
 * has to run the matching check first. A setter reads the old value of the live task, writes
 * through write_column, logs old and new, and returns the row read back. The nullable text columns
 * share set_text_column, while done and attachments follow the same steps with their own types and
 * log forms.
 */
#include "tasks/items/attributes.h"

#include <algorithm>

#include "dispatch/rules.h"
#include "error/app_error.h"
#include "json/record.h"
#include "tasks/checks.h"
#include "tasks/items/tasks.h"
#include "util/time.h"
#include "util/unicode.h"

namespace mosk::tasks::items {

namespace {

[[noreturn]] void not_found(const std::string& id) { throw AppError::invalid("task not found: " + id); }

// The stored value of `column` of the live task; "task not found: ID" when
// there is none or the read fails. `column` is the caller's constant.
template <class Read>
auto read_live_column(db::Connection& conn, std::string_view column, const std::string& id, Read read) {
  // A column name cannot be a bound parameter, so it is joined into the SQL text; that is why it
  // must be a constant from the code. The id is bound as ?1.
  auto value = rules::find_row(
      conn, "SELECT " + std::string(column) + " FROM tasks WHERE id = ?1 AND deleted_at IS NULL", read, id);
  // For a nullable column this is an optional inside an optional: a stored NULL fills the outer
  // one with an empty inner one, so it is returned as a value and does not end in not_found.
  if (!value) not_found(id);
  return *value;
}

// Has no deleted_at test of its own. It relies on read_live_column having found the live task
// earlier in the same setter.
void write_column(dispatch::Write& w, std::string_view column, const std::string& id, const auto& value) {
  w.conn.execute("UPDATE tasks SET " + std::string(column) + " = ?1, updated_at = ?2 WHERE id = ?3", value, w.now(),
                 id);
}

// The nullable text columns: equal values (both none, or the same bytes)
// write nothing; a change is logged with both values in JSON form.
records::TaskRow set_text_column(dispatch::Write& w, std::string_view column, const std::string& id,
                                 const std::optional<std::string>& value) {
  const auto old = read_live_column(w.conn, column, id, [](const db::Statement& st) { return st.get_opt_text(0); });
  // No value and an empty string are different here, so going from "" to none is a change that is
  // written and logged.
  if (old != value) {
    write_column(w, column, id, value);
    w.log("tasks", id, "update", std::string(column), dispatch::json_text_or_null(old),
          dispatch::json_text_or_null(value));
  }
  return get_task(w.conn, id);
}

}  // namespace

void require_due_date(const std::optional<std::string>& due_date) {
  // An unpadded date would break text comparison: "2024-2-5" sorts after "2024-12-31", because '2'
  // is greater than '1' at the first digit of the month.
  if (due_date && !parse_date_strict(*due_date)) throw AppError::invalid("due_date must be a plain YYYY-MM-DD date");
}

void require_priority(const std::optional<std::string>& priority) {
  if (priority) rules::require_in_set(kAllowedPriorities, *priority, "priority must be one of: ");
}

void require_project_scope(records::TaskScope scope, std::string_view subject) {
  if (scope == records::TaskScope::Overhead)
    throw AppError::invalid(std::string(subject) +
                            " requires an open project - it has no meaning for a task with no project");
}

void require_attachments(std::string_view text) {
  Json value;
  try {
    // A reader error is turned into the same AppError kind as the other refusals, with the
    // reader's own message appended.
    value = json::parse(text);
  } catch (const json::ReadError& e) {
    throw AppError::invalid(std::string("attachments must be JSON: ") + e.what());
  }
  if (!value.is_array()) throw AppError::invalid("attachments must be a JSON array");
  constexpr std::array<const char*, 3> kMembers = {"hash", "name", "mime"};
  for (const auto& entry : value) {
    // The object test comes first, so find runs on objects alone; all_of then stops at the first
    // member that is absent or not a string. An empty array skips the loop and passes, and so does
    // an empty string as a member's value.
    const bool good = entry.is_object() && std::all_of(kMembers.begin(), kMembers.end(), [&](const char* key) {
                        auto member = entry.find(key);
                        return member != entry.end() && member->is_string();
                      });
    if (!good) throw AppError::invalid("each attachment must be {hash: string, name: string, mime: string}");
  }
}

records::TaskRow set_done(dispatch::Write& w, const std::string& id, bool done) {
  const bool old = read_live_column(w.conn, "done", id, [](const db::Statement& st) { return st.get_bool(0); });
  if (old != done) {
    write_column(w, "done", id, done);
    // The values are logged as the bare JSON words true and false.
    w.log("tasks", id, "update", "done", old ? "true" : "false", done ? "true" : "false");
  }
  return get_task(w.conn, id);
}

records::TaskRow set_notes(dispatch::Write& w, const std::string& id, const std::optional<std::string>& notes) {
  return set_text_column(w, "notes", id, notes);
}

records::TaskRow set_due_date(dispatch::Write& w, const std::string& id, const std::optional<std::string>& due_date) {
  return set_text_column(w, "due_date", id, due_date);
}

records::TaskRow set_priority(dispatch::Write& w, const std::string& id, const std::optional<std::string>& priority) {
  return set_text_column(w, "priority", id, priority);
}

records::TaskRow set_assignee_name(dispatch::Write& w, const std::string& id,
                                   const std::optional<std::string>& assignee_name) {
  return set_text_column(w, "assignee_name", id, assignee_name);
}

records::TaskRow set_schedule_item(dispatch::Write& w, const std::string& id,
                                   const std::optional<std::string>& schedule_item_id) {
  return set_text_column(w, "schedule_item_id", id, schedule_item_id);
}

records::TaskRow set_attachments(dispatch::Write& w, const std::string& id, const std::string& attachments) {
  // Reading the old text also serves as the live check, which write_column does not make.
  const std::string old =
      read_live_column(w.conn, "attachments", id, [](const db::Statement& st) { return st.get_text(0); });
  write_column(w, "attachments", id, attachments);
  // Both texts go into the log unwrapped because the column already holds JSON; json_text would
  // turn the array into a quoted string.
  w.log("tasks", id, "update", "attachments", old, attachments);
  return get_task(w.conn, id);
}

}  // namespace mosk::tasks::items
