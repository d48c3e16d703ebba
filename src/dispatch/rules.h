#pragma once
// Rules that many commands share, each written once: required names, the
// complete-id-set check of reorder commands, the next position of a row.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"

namespace mosk::rules {

// True when the text holds nothing but Unicode White_Space.
bool is_blank(std::string_view text);

// The text without leading and trailing White_Space; AppError Invalid with
// `message` when nothing is left. Callers that store the name as given
// ignore the result.
std::string require_name(std::string_view text, std::string_view message);

// A reorder must name exactly the live rows: compared as sets (a repeated id
// counts once). When they differ, AppError Invalid with
// "COMMAND: id set mismatch (actual: N ids, requested: M ids)", N the number
// of live ids and M of distinct requested ids.
void check_id_set(std::string_view command, const std::vector<std::string>& live,
                  const std::vector<std::string>& requested);
// The same check with a command's own message, made from N and M.
void check_id_set(const std::vector<std::string>& live, const std::vector<std::string>& requested,
                  const std::function<std::string(size_t live_count, size_t requested_count)>& message);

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

}  // namespace mosk::rules
