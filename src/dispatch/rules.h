#pragma once
// Rules that many commands share, each written once: required names and
// optional texts, closed sets of allowed values, the complete-id-set check and
// renumbering of reorder commands, the next position of a row, and lookups
// that count a failing read as no row.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"

namespace mosk::rules {

// True when the text holds nothing but Unicode White_Space.
bool is_blank(std::string_view text);

// The text without leading and trailing White_Space; AppError Invalid with
// `message` when nothing is left. Callers that store the name as given
// ignore the result.
std::string require_name(std::string_view text, std::string_view message);

// None stays none; a text is trimmed (Unicode White_Space) and becomes none
// when nothing is left.
std::optional<std::string> trimmed_or_null(const std::optional<std::string>& text);

// Closed sets of allowed values, in the order refusal messages list them.
// Exact, case-sensitive membership; nothing is trimmed.
bool in_set(std::span<const std::string_view> set, std::string_view value);
// The set's values joined by ", ".
std::string joined(std::span<const std::string_view> set);
// AppError Invalid `prefix` + the joined set unless `value` is in the set.
void require_in_set(std::span<const std::string_view> set, std::string_view value, std::string_view prefix);

// A reorder must name exactly the live rows: compared as sets (a repeated id
// counts once). When they differ, AppError Invalid with
// "COMMAND: id set mismatch (actual: N ids, requested: M ids)", N the number
// of live ids and M of distinct requested ids.
void check_id_set(std::string_view command, const std::vector<std::string>& live,
                  const std::vector<std::string>& requested);
// The same check with a command's own message, made from N and M.
void check_id_set(const std::vector<std::string>& live, const std::vector<std::string>& requested,
                  const std::function<std::string(size_t live_count, size_t requested_count)>& message);

// The complete-set reorder: `ordered` must name exactly the `live` ids
// (check_id_set with `command`; nothing is written otherwise). Then each id
// at index i gets position i + 1 and the write's timestamp, in the order
// given (a repeated id ends at its last place), and one change-log row is
// written: row "*", op "reorder", the ids as a compact JSON array. `table` is
// the caller's constant.
void renumber(dispatch::Write& w, std::string_view table, std::string_view command,
              const std::vector<std::string>& live, const std::vector<std::string>& ordered);

// One past the largest position of the live rows of `table` that match
// `where` (an SQL condition with ?1, ?2 ... for `args`); 1.0 when there are
// none. `table` and `where` are the caller's constants, never input.
template <class... A>
double next_position(db::Connection& conn, std::string_view table, std::string_view where, const A&... args) {
  std::string sql = "SELECT COALESCE(MAX(position), 0) + 1.0 FROM ";
  sql += table;
  sql += " WHERE deleted_at IS NULL";
  if (!where.empty()) {
    sql += " AND (";
    sql += where;
    sql += ")";
  }
  return conn.query_double(sql, args...);
}

// next_position, where a failing read gives the first position (1.0)
// instead of an error.
template <class... A>
double next_position_or_first(db::Connection& conn, std::string_view table, std::string_view where, const A&... args) {
  try {
    return next_position(conn, table, where, args...);
  } catch (const db::SqliteError&) {
    return 1.0;
  }
}

// The first row of `sql` (a caller's constant) mapped by `map`; none when
// there is no row or the read fails (callers answer "... not found").
template <class Map, class... A>
auto find_row(db::Connection& conn, std::string_view sql, Map map, const A&... args)
    -> std::optional<decltype(map(std::declval<const db::Statement&>()))> {
  try {
    auto st = conn.prepare(sql);
    st.bind_all(args...);
    if (!st.step()) return std::nullopt;
    return map(st);
  } catch (const db::SqliteError&) {
    return std::nullopt;
  }
}
// find_row of the text in the first column, for ?1 = id.
std::optional<std::string> find_text(db::Connection& conn, std::string_view sql, std::string_view id);
// True when `sql` finds a row for its arguments (?1, ?2 ...); a failing
// lookup counts as none.
template <class... A>
bool row_exists(db::Connection& conn, std::string_view sql, const A&... args) {
  try {
    auto st = conn.prepare(sql);
    st.bind_all(args...);
    return st.step();
  } catch (const db::SqliteError&) {
    return false;
  }
}
// The first column of every row of `sql` (a caller's constant) as text.
template <class... A>
std::vector<std::string> texts(db::Connection& conn, std::string_view sql, const A&... args) {
  return db::query_rows(
      conn, sql, [](const db::Statement& st) { return st.get_text(0); }, args...);
}

}  // namespace mosk::rules
