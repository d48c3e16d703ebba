/*
 * Moves print settings between the project row and their record: reading parses the column, while
 * writing takes text the caller has already serialised.
 */
#include "project/print_settings.h"

#include "error/app_error.h"
#include "json/record.h"
#include "util/unicode.h"

namespace mosk::print_settings {

std::optional<records::SpecPrintSettings> read_stored(db::Connection& conn) {
  std::optional<std::string> text;
  try {
    text = conn.query_opt_text("SELECT print_settings FROM project WHERE deleted_at IS NULL LIMIT 1");
  } catch (const db::SqliteError&) {
    // A failed query counts as nothing stored, so the caller falls back to defaults; only
    // unreadable text is raised as an error.
    return std::nullopt;
  }
  if (!text || trim(*text).empty()) return std::nullopt;
  try {
    return json::read_text<records::SpecPrintSettings>(*text);
  } catch (const json::ReadError& e) {
    throw AppError::invalid("invalid print_settings JSON: " + std::string(e.what()));
  }
}

void store_text(db::Connection& conn, const std::string& settings_text) {
  // Uses SQLite's clock, since no Write is at hand to supply a time.
  conn.execute("UPDATE project SET print_settings = ?1, updated_at = datetime('now') WHERE deleted_at IS NULL",
               settings_text);
}

}  // namespace mosk::print_settings
