/*
 * Checks on names, value sets and id lists, plus the reorder built on them. A refused input throws
 * AppError Invalid, which rolls back the transaction when raised inside write(). renumber() runs
 * the id-set check before its first update, then writes one log row for the whole reorder.
 */
#include "dispatch/rules.h"

#include <unordered_set>

#include "error/app_error.h"
#include "json/value.h"
#include "util/unicode.h"

namespace mosk::rules {

bool is_blank(std::string_view text) { return trim(text).empty(); }

std::string require_name(std::string_view text, std::string_view message) {
  std::string_view trimmed = trim(text);
  if (trimmed.empty()) throw AppError::invalid(std::string(message));
  // Copied because the trimmed view only borrows the caller's text.
  return std::string(trimmed);
}

std::optional<std::string> trimmed_or_null(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

bool in_set(std::span<const std::string_view> set, std::string_view value) {
  for (auto v : set)
    if (v == value) return true;
  return false;
}

std::string joined(std::span<const std::string_view> set) {
  std::string out;
  for (auto v : set) {
    if (!out.empty()) out += ", ";
    out += v;
  }
  return out;
}

void require_in_set(std::span<const std::string_view> set, std::string_view value, std::string_view prefix) {
  if (!in_set(set, value)) throw AppError::invalid(std::string(prefix) + joined(set));
}

void check_id_set(const std::vector<std::string>& live, const std::vector<std::string>& requested,
                  const std::function<std::string(size_t, size_t)>& message) {
  // The sets hold views into both vectors, which must stay unchanged during the check.
  std::unordered_set<std::string_view> have(live.begin(), live.end());
  std::unordered_set<std::string_view> want(requested.begin(), requested.end());
  // With equal sizes, finding each wanted id among the live ones proves the sets equal. Live a, b
  // against requested a, a compares 2 with 1 and is refused.
  bool same = have.size() == want.size();
  for (auto it = want.begin(); same && it != want.end(); ++it) same = have.contains(*it);
  if (!same) throw AppError::invalid(message(have.size(), want.size()));
}

void check_id_set(std::string_view command, const std::vector<std::string>& live,
                  const std::vector<std::string>& requested) {
  check_id_set(live, requested, [&](size_t n, size_t m) {
    return std::string(command) + ": id set mismatch (actual: " + std::to_string(n) + " ids, requested: " +
           std::to_string(m) + " ids)";
  });
}

void renumber(dispatch::Write& w, std::string_view table, std::string_view command,
              const std::vector<std::string>& live, const std::vector<std::string>& ordered) {
  check_id_set(command, live, ordered);
  // SQL cannot bind a table name as a parameter, so it is spliced into the text.
  auto st = w.conn.prepare("UPDATE " + std::string(table) + " SET position = ?1, updated_at = ?2 WHERE id = ?3");
  for (size_t i = 0; i < ordered.size(); ++i) {
    // For the order a, b, a the row a is updated twice and ends at 3.0, leaving position 1.0
    // unused.
    st.bind_all(static_cast<double>(i + 1), w.now(), ordered[i]);
    st.run();
    // SQLite refuses new bindings on a statement still in mid-run, so it is reset before the next
    // id.
    st.reset();
  }
  // Logged even when both lists are empty; the call also makes finish() stamp meta "updated_at".
  w.log(table, "*", "reorder", std::nullopt, std::nullopt, dispatch::compact_json(Json(ordered)));
}

std::optional<std::string> find_text(db::Connection& conn, std::string_view sql, std::string_view id) {
  return find_row(
      conn, sql, [](const db::Statement& st) { return st.get_text(0); }, id);
}

}  // namespace mosk::rules
