/*
 * Holds the small checks and conversions that permit commands have in common: membership in a
 * fixed set of values, blank text turned into null, the renumbering of rows and the JSON form of
 * an optional text. Apart from renumber, which writes through the command's Write, the functions
 * touch no database.
 */
#include "byggesak/values.h"

#include "dispatch/rules.h"
#include "dispatch/write.h"
#include "error/app_error.h"
#include "json/value.h"
#include "util/unicode.h"

namespace mosk::byggesak {

bool in_set(std::span<const std::string_view> set, std::string_view value) {
  for (auto v : set)
    if (v == value) return true;
  return false;
}

std::string joined(std::span<const std::string_view> set) {
  std::string out;
  for (auto v : set) {
    // No separator before the first value: "a" and "b" give "a, b", and an empty set gives an
    // empty string.
    if (!out.empty()) out += ", ";
    out += v;
  }
  return out;
}

void require_in_set(std::span<const std::string_view> set, std::string_view value, std::string_view prefix) {
  if (!in_set(set, value)) throw AppError::invalid(std::string(prefix) + joined(set));
}

// "  x " becomes "x", while "   " and "" both become none.
std::optional<std::string> trimmed_or_null(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

void renumber(dispatch::Write& w, std::string_view table, std::string_view command,
              const std::vector<std::string>& live, const std::vector<std::string>& ordered) {
  // Runs before the first update, so a list that does not match the live ids changes nothing.
  rules::check_id_set(command, live, ordered);
  const std::string sql = "UPDATE " + std::string(table) + " SET position = ?1, updated_at = ?2 WHERE id = ?3";
  // Positions are stored as doubles: the first id gets 1.0, the second 2.0.
  for (size_t i = 0; i < ordered.size(); ++i) w.conn.execute(sql, static_cast<double>(i + 1), w.now(), ordered[i]);
  w.log(table, "*", "reorder", std::nullopt, std::nullopt, dispatch::compact_json(Json(ordered)));
}

std::string json_text_or_null(const std::optional<std::string>& text) {
  // The word null is itself a logged value, "set to nothing", and differs from passing
  // std::nullopt to the log.
  return text ? dispatch::json_text(*text) : std::string("null");
}

}  // namespace mosk::byggesak
