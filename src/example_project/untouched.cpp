/*
 * Decides whether an example project still matches its installed state by comparing stored times
 * and row counts. is_untouched takes one limit from meta, holds the file's own update time and
 * then the stamped columns of each user table against it, and counts rows last; the first mismatch
 * ends the work. Table and column names come from the schema at run time and pass through quoted
 * before they are joined into SQL.
 */
#include "example_project/untouched.h"

#include <optional>

#include "example_project/example.h"
#include "util/time.h"

namespace mosk::example_project {

namespace {

// In nanoseconds; the LL suffix makes the product 64-bit, as 900,000,000,000 does not fit in 32
// bits.
constexpr int64_t kCreatedGraceNanos = 900LL * 1'000'000'000;

// A name from the file's own schema, written into SQL as an identifier.
std::string quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    // An inner quote is doubled so that it cannot end the identifier: a"b becomes "a""b".
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::optional<Timestamp> threshold(db::Connection& conn) {
  // A build time that is present but unreadable gives no limit; created_at is not tried then.
  if (auto built = meta_value(conn, "example_built_at")) return parse_rfc3339(*built);
  auto created = meta_value(conn, "created_at");
  if (!created) return std::nullopt;
  auto at = parse_rfc3339(*created);
  if (!at) return std::nullopt;
  return Timestamp{at->unix_nanos + kCreatedGraceNanos};
}

// False when a column's largest value is no timestamp or lies after `limit`.
bool columns_not_later(db::Connection& conn, const std::string& table, Timestamp limit) {
  std::vector<std::string> columns;
  {
    auto st = conn.prepare_uncached("SELECT name FROM pragma_table_info(?1)");
    st.bind(1, table);
    while (st.step()) columns.push_back(st.get_text(0));
  }
  for (const auto& column : columns) {
    const bool stamped = column == "created_at" || column == "updated_at" || column == "deleted_at" ||
                         (table == "events" && column == "ts");
    if (!stamped) continue;
    auto st = conn.prepare_uncached("SELECT MAX(" + quoted(column) + ") FROM " + quoted(table));
    // MAX over an empty table or an all-NULL column is NULL, which counts as not later.
    if (!st.step() || st.is_null(0)) continue;
    if (st.column_type(0) != SQLITE_TEXT) return false;  // a number is no timestamp
    auto at = parse_rfc3339(st.get_text(0));
    if (!at || *at > limit) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> user_tables(db::Connection& conn) {
  std::vector<std::string> names;
  auto st = conn.prepare_uncached(
      "SELECT name FROM sqlite_schema WHERE type = 'table' AND name <> 'meta' "
      "AND substr(name, 1, 7) <> 'sqlite_' ORDER BY name");
  while (st.step()) names.push_back(st.get_text(0));
  return names;
}

int64_t user_row_total(db::Connection& conn) {
  int64_t total = 0;
  for (const auto& table : user_tables(conn)) {
    auto st = conn.prepare_uncached("SELECT COUNT(*) FROM " + quoted(table));
    if (st.step()) total += st.get_int(0);
  }
  return total;
}

bool is_untouched(db::Connection& conn) {
  auto limit = threshold(conn);
  if (!limit) return false;
  if (auto updated = meta_value(conn, "updated_at")) {
    auto at = parse_rfc3339(*updated);
    if (!at || *at > *limit) return false;
  }
  for (const auto& table : user_tables(conn)) {
    if (!columns_not_later(conn, table, *limit)) return false;
  }
  // Removing a row raises no column's maximum, so only this count reveals it. With 12 stored and
  // 11 rows left the answer is false; text that is no number leaves the verdict to the timestamps.
  if (auto rows_text = meta_value(conn, "example_rows")) {
    if (auto rows = parse_i64(*rows_text)) return user_row_total(conn) == *rows;
  }
  return true;
}

}  // namespace mosk::example_project
