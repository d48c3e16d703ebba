/*
 * Holds the rules and SQL behind the project settings, over two stores: columns of the live
 * project row and keys in meta. Setters check first and write after, so bad input throws before
 * anything changes. Getters for optional settings go through meta_or_none, which turns a failed
 * read into an absent value, while those that need the project row throw when it is missing.
 * Functions taking a dispatch::Write use its time for updated_at; of these, only rename_project
 * logs its change.
 */
#include "project/project_settings.h"

#include <cmath>

#include "project/hidden_tools.h"
#include "project/shared_queries.h"
#include "state/project_access.h"
#include "error/app_error.h"
#include "dispatch/write.h"
#include "json/writer.h"
#include "json/record.h"
#include "library/categories.h"
#include "records/money.h"
#include "util/debug_text.h"
#include "util/time.h"
#include "util/unicode.h"

namespace mosk::project {

namespace {

// Case matters: "NO" passes and "no" does not. The length test comes first so that both index
// reads stay within the string.
bool valid_country(const std::string& code) {
  if (code == "INTL") return true;
  return code.size() == 2 && code[0] >= 'A' && code[0] <= 'Z' && code[1] >= 'A' && code[1] <= 'Z';
}

}  // namespace

Project rename_project(dispatch::Write& w, const std::string& new_name) {
  // The live row: a soft-deleted project row is history, not the project.
  auto st = w.conn.prepare("SELECT id, name FROM project WHERE deleted_at IS NULL LIMIT 1");
  if (!st.step()) throw db::NoRowsError();
  std::string id = st.get_text(0), old_name = st.get_text(1);
  // Ends the SELECT before the UPDATE on the same table; id and old_name are already copied out.
  st.reset();
  w.conn.execute("UPDATE project SET name = ?1, updated_at = ?2 WHERE id = ?3", new_name, w.now(), id);
  w.log("project", id, "update", "name", dispatch::json_text(old_name), dispatch::json_text(new_name));
  // Read again so that the returned record carries the new name and the new updated_at.
  return read_project(w.conn);
}

namespace goals {
// An absent key gives an empty optional, which never equals "1", so the default is off.
bool read_goals_enabled(db::Connection& conn) { return db::meta_get(conn, "goals_enabled") == "1"; }
}  // namespace goals

namespace unit_system {
std::string get_unit_system(db::Connection& conn) {
  return db::meta_get(conn, "unit_system") == "imperial" ? "imperial" : "metric";
}
std::string set_unit_system(db::Connection& conn, const std::string& system) {
  if (system != "metric" && system != "imperial")
    throw AppError::invalid("unit_system must be 'metric' or 'imperial'");
  db::meta_set(conn, "unit_system", system);
  return system;
}
}  // namespace unit_system

namespace project_country {
std::string get_country(db::Connection& conn) {
  auto v = db::meta_get(conn, "country");
  // A stored value that breaks the rule reads as unset instead of failing, which lets a file with
  // an odd country still open its settings.
  return v && valid_country(*v) ? *v : "";
}
std::string set_country(db::Connection& conn, const std::string& code) {
  if (code.empty()) {
    // Unset is kept as a missing key, not as an empty value.
    conn.execute("DELETE FROM meta WHERE key = 'country'");
    return code;
  }
  if (!valid_country(code)) throw AppError::invalid("country must be two capital letters or INTL");
  db::meta_set(conn, "country", code);
  return code;
}
}  // namespace project_country

}  // namespace mosk::project

namespace mosk::project_settings {

namespace {

constexpr size_t kMaxFontFamily = 200;

// Both ends are allowed, so 0 and 100 pass as percentages; NaN and infinities do not.
bool in_range(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

std::optional<std::string> check_family(const std::optional<std::string>& family) {
  if (!family) return std::nullopt;
  std::string_view t = trim(*family);
  if (t.empty()) return std::nullopt;
  // Measured after trimming, so outer spaces do not count; a length of exactly 200 is accepted.
  bool ok = char_count(t) <= kMaxFontFamily;
  for (size_t pos = 0; ok && pos < t.size();) {
    // Moves pos on to the next code point, which is why the loop header has no step of its own.
    char32_t c = next_code_point(t, pos);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) ok = false;
  }
  if (!ok)
    throw AppError::invalid("font family must be under " + std::to_string(kMaxFontFamily) +
                            " characters with no control characters");
  return std::string(t);
}

// None removes the key, so that get_fonts later reports none and not an empty family name.
void store_family(db::Connection& conn, std::string_view key, const std::optional<std::string>& family) {
  if (family)
    db::meta_set(conn, key, *family);
  else
    conn.execute("DELETE FROM meta WHERE key = ?1", key);
}

// Only database errors are absorbed. Whether a value makes sense is for the caller, or for the
// loader it hands the text to.
std::optional<std::string> meta_or_none(db::Connection& conn, std::string_view key) {
  try {
    return db::meta_get(conn, key);
  } catch (const db::SqliteError&) {
    return std::nullopt;
  }
}

}  // namespace

std::string meta_or(db::Connection& conn, std::string_view key, std::string fallback) {
  return meta_or_none(conn, key).value_or(std::move(fallback));
}

std::vector<records::BudgetTarget> get_budget_targets(db::Connection& conn) {
  return records::load_budget_targets(meta_or_none(conn, "budget_targets"));
}

records::ProjectPricing get_pricing(db::Connection& conn) {
  auto st = conn.prepare(
      "SELECT vat_rate_pct, markup_pct, contingency_pct FROM project WHERE deleted_at IS NULL LIMIT 1");
  // There is no sensible default for a missing project row, so this throws, unlike the mode below,
  // which falls back to "markup".
  if (!st.step()) throw db::NoRowsError();
  records::ProjectPricing p;
  p.vat_rate_pct = st.get_double(0);
  p.markup_pct = st.get_double(1);
  p.contingency_pct = st.get_double(2);
  st.reset();
  p.markup_mode = meta_or(conn, "pricing.markup_mode", "markup");
  return p;
}

void set_pricing(dispatch::Write& w, const records::ProjectPricing& p) {
  if (!in_range(p.vat_rate_pct, 0, 100))
    throw AppError::invalid("vat_rate_pct must be a finite number between 0 and 100");
  // Markup has no upper limit: 250 is valid here, while VAT and contingency stop at 100.
  if (!std::isfinite(p.markup_pct) || p.markup_pct < 0)
    throw AppError::invalid("markup_pct must be a finite number >= 0");
  if (p.markup_mode != "markup" && p.markup_mode != "margin")
    throw AppError::invalid("markup_mode must be 'markup' or 'margin', got " + debug_quote(p.markup_mode));
  if (!in_range(p.contingency_pct, 0, 100))
    throw AppError::invalid("contingency_pct must be a finite number between 0 and 100");
  // All four checks are done by now. This UPDATE and the meta write below belong together, so the
  // caller must run both in one transaction.
  w.conn.execute(
      "UPDATE project SET vat_rate_pct = ?1, markup_pct = ?2, contingency_pct = ?3, updated_at = ?4 "
      "WHERE deleted_at IS NULL",
      p.vat_rate_pct, p.markup_pct, p.contingency_pct, w.now());
  db::meta_set(w.conn, "pricing.markup_mode", p.markup_mode);
}

records::ProjectFonts get_fonts(db::Connection& conn) {
  return {meta_or_none(conn, "fonts.heading"), meta_or_none(conn, "fonts.text")};
}

records::ProjectFonts check_fonts(const std::optional<std::string>& heading, const std::optional<std::string>& text) {
  records::ProjectFonts out;
  out.heading = check_family(heading);
  out.text = check_family(text);
  return out;
}

void set_fonts(db::Connection& conn, const records::ProjectFonts& fonts) {
  store_family(conn, "fonts.heading", fonts.heading);
  store_family(conn, "fonts.text", fonts.text);
}

records::ProjectDocument get_document(db::Connection& conn) {
  return records::load_document(meta_or_none(conn, "document"));
}

void set_document(db::Connection& conn, const records::ProjectDocument& checked) {
  db::meta_set(conn, "document", json::to_text(checked));
}

// Missing and blank hashes both end as none, which skips the image check and clears the column.
std::optional<std::string> set_cover_image(dispatch::Write& w, const std::optional<std::string>& hash) {
  std::optional<std::string> stored;
  if (hash) {
    std::string_view t = trim(*hash);
    if (!t.empty()) stored = std::string(t);
  }
  // Looked up before the UPDATE, so a hash unknown to this file leaves the current cover in place.
  if (stored && w.conn.query_int("SELECT EXISTS (SELECT 1 FROM images WHERE hash = ?1)", *stored) == 0)
    throw AppError::invalid("cover image not found in this file");
  w.conn.execute("UPDATE project SET cover_image_id = ?1, updated_at = ?2 WHERE deleted_at IS NULL", stored,
                 w.now());
  return stored;
}

// Normalises first and then checks, so " eur " becomes "EUR" and is accepted, while "euro" fails
// and is quoted as "EURO". Only the shape is tested: "ABC" passes without being a known currency.
std::string normalise_currency(const std::string& code) {
  std::string up = to_upper(trim(code));
  bool ok = up.size() == 3;
  for (char c : up) ok = ok && c >= 'A' && c <= 'Z';
  if (!ok) throw AppError::invalid("currency must be a 3-letter ISO code, got " + debug_quote(up));
  return up;
}

int64_t reassign_product_category(db::Connection& conn, std::string_view source,
                                  const std::optional<std::string>& target, const std::string& now) {
  // A target of none needs no check, as it only empties the category.
  if (target) product_categories::require_category_id(*target);
  // In SQL a NULL category equals nothing, so products without a category are never picked up by
  // this match.
  conn.execute("UPDATE products SET category = ?1, updated_at = ?2 WHERE deleted_at IS NULL AND category = ?3",
               target, now, source);
  // Reports the latest statement on this connection, so no other write may come between it and the
  // UPDATE.
  return conn.changes();
}

}  // namespace mosk::project_settings
