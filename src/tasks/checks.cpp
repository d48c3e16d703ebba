/*
 * Holds the checks and writes shared by task rows, where a row is live while its deleted_at is
 * NULL. Both writing helpers pair their UPDATE with a log entry on the same Write. Table and
 * column names are joined into the SQL, since parameters cannot stand for identifiers, so they
 * must be constants; ids and values are bound.
 */
#include "tasks/checks.h"

#include "dispatch/rules.h"
#include "error/app_error.h"
#include "json/record.h"
#include "json/convert.h"

namespace mosk::tasks {

void fail(const std::string& message) { throw AppError::invalid(message); }

Json require_json_object(std::string_view text, std::string_view name) {
  Json value;
  try {
    value = json::parse(text);
  } catch (const json::ReadError& e) {
    throw AppError::invalid(std::string(name) + " is not valid JSON: " + e.what());
  }
  // Text such as [1] or null parses without error, so the kind of value needs its own test.
  if (!value.is_object()) throw AppError::invalid(std::string(name) + " must be a JSON object");
  return value;
}

void require_live(db::Connection& conn, std::string_view table, std::string_view kind, std::string_view id) {
  const std::string sql = "SELECT 1 FROM " + std::string(table) + " WHERE id = ?1 AND deleted_at IS NULL";
  if (!rules::row_exists(conn, sql, id)) throw AppError::invalid(std::string(kind) + " not found: " + std::string(id));
}

void rename_live(dispatch::Write& w, std::string_view table, std::string_view column, std::string_view kind,
                 const std::string& id, const std::string& value) {
  const std::string t(table), c(column);
  // Read before the UPDATE because the log entry needs the old value; an empty result also means
  // no live row.
  auto old = rules::find_text(w.conn, "SELECT " + c + " FROM " + t + " WHERE id = ?1 AND deleted_at IS NULL", id);
  if (!old) throw AppError::invalid(std::string(kind) + " not found: " + id);
  if (*old == value) return;
  w.conn.execute("UPDATE " + t + " SET " + c + " = ?1, updated_at = ?2 WHERE id = ?3", value, w.now(), id);
  w.log(table, id, "update", c, dispatch::json_text(*old), dispatch::json_text(value));
}

void soft_delete(dispatch::Write& w, std::string_view table, const std::string& id) {
  w.conn.execute("UPDATE " + std::string(table) + " SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2", w.now(), id);
  w.log(table, id, "delete");
}

}  // namespace mosk::tasks
