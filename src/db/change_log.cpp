/*
 * Appends rows to the change log and reads or writes the key and value rows of meta, each with a
 * single statement on the caller's connection. No transaction is opened here, so a log row is kept
 * or rolled back together with the change it describes only when the caller wraps both in one.
 */
#include "db/change_log.h"

namespace mosk::db {

int64_t log_change_from(Connection& conn, std::string_view source, std::string_view table, std::string_view row_id,
                        std::string_view op, const std::optional<std::string>& field,
                        const std::optional<std::string>& old_value, const std::optional<std::string>& new_value,
                        std::string_view ts) {
  // Values bind by position: ts is ?1 and source comes last as ?8, although it is an early
  // parameter. Changing the column list means changing this order too.
  return conn.execute(
      "INSERT INTO events (ts, user_id, table_name, row_id, op, field, old_value, new_value, source) "
      "VALUES (?1, 'solo', ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      ts, table, row_id, op, field, old_value, new_value, source);
}

int64_t log_change(Connection& conn, std::string_view table, std::string_view row_id, std::string_view op,
                   const std::optional<std::string>& field, const std::optional<std::string>& old_value,
                   const std::optional<std::string>& new_value, std::string_view ts) {
  return log_change_from(conn, "manual", table, row_id, op, field, old_value, new_value, ts);
}

int64_t touch_updated_at(Connection& conn, std::string_view ts) {
  return conn.execute("UPDATE meta SET value = ?1 WHERE key = 'updated_at'", ts);
}

std::optional<std::string> meta_get(Connection& conn, std::string_view key) {
  return conn.query_opt_text("SELECT value FROM meta WHERE key = ?1", key);
}

void meta_set(Connection& conn, std::string_view key, std::string_view value) {
  // The conflict clause needs a unique constraint on meta's key column; SQLite rejects the
  // statement without one.
  conn.execute("INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
               key, value);
}

}  // namespace mosk::db
