#pragma once
// Rules the task operations share, on a connection of either store.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/rules.h"
#include "dispatch/write.h"
#include "json/value.h"

namespace mosk::tasks {

// `text` parsed, when it is the text of a JSON object. Else AppError Invalid:
// "NAME is not valid JSON: " and the reader's description, or "NAME must be a
// JSON object". Callers store the text as received, not the parsed value.
Json require_json_object(std::string_view text, std::string_view name);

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

// The change-log form of a nullable text column: a JSON string literal, or
// null for none.
std::string json_text_or_null(const std::optional<std::string>& text);

// AppError Invalid "KIND not found: ID" unless `table` holds a live row with
// that id (a failing lookup counts as none). `table` and `kind` are the
// caller's constants ("task_lists", "task list").
void require_live(db::Connection& conn, std::string_view table, std::string_view kind, std::string_view id);
inline void require_live_list(db::Connection& conn, std::string_view list_id) {
  require_live(conn, "task_lists", "task list", list_id);
}

// Sets a text `column` of the live row: "KIND not found: ID" when there is
// none; a value equal to the stored one, byte for byte, writes nothing;
// otherwise the column and updated_at change and one "update" row is logged
// with the old and new values as JSON string literals.
void rename_live(dispatch::Write& w, std::string_view table, std::string_view column, std::string_view kind,
                 const std::string& id, const std::string& value);

// Marks the row deleted (deleted_at = updated_at = the write's timestamp)
// and logs one "delete" row. The caller has checked that it is live.
void soft_delete(dispatch::Write& w, std::string_view table, const std::string& id);

// rules::next_position, where a failing read gives the first position (1.0)
// instead of an error.
template <class... A>
double next_position_or_first(db::Connection& conn, std::string_view table, std::string_view where,
                              const A&... args) {
  try {
    return rules::next_position(conn, table, where, args...);
  } catch (const db::SqliteError&) {
    return 1.0;
  }
}

// Every row of `sql` (a caller's constant) mapped by a row reader, in order.
using db::query_rows;

// The first column of every row of `sql` (a caller's constant) as text.
template <class... A>
std::vector<std::string> texts(db::Connection& conn, std::string_view sql, const A&... args) {
  return query_rows(conn, sql, [](const db::Statement& st) { return st.get_text(0); }, args...);
}

// The first row of `sql` mapped by a row reader; db::NoRowsError when there
// is none.
using db::query_row;

// The complete-set reorder of the task area. `ordered` must name exactly the
// `live` ids (compared as sets, so a repeated id counts once), else AppError
// Invalid "COMMAND: id set mismatch (actual: N ids, requested: M ids)" and
// nothing is written. Then each id at index i gets position i + 1 and the
// write's timestamp, in the order given (a repeated id ends at its last
// place), and one change-log row is written: row "*", op "reorder", the ids
// as a compact JSON array. `table` is the caller's constant.
void reorder_by_ids(dispatch::Write& w, std::string_view command, std::string_view table,
                    const std::vector<std::string>& live, const std::vector<std::string>& ordered);

}  // namespace mosk::tasks
