#pragma once
// Project-wide settings kept in `meta` and the project row, and the locked
// routines that the project-settings commands run: each makes exactly one
// state::with_conn call (AppError NoProjectOpen, with nothing run, when no
// project is open) and returns what its work returns. Database failures are
// db::SqliteError; validation failures AppError Invalid.
#include <optional>
#include <string>
#include <vector>

#include "state/states.h"
#include "project/project_records.h"
#include "db/sqlite.h"
#include "dispatch/write.h"
#include "records/document.h"
#include "records/money_totals.h"
#include "records/replies.h"

namespace mosk::project::goals {
// True only when meta "goals_enabled" is exactly "1".
bool read_goals_enabled(db::Connection& conn);
}  // namespace mosk::project::goals

namespace mosk::project::unit_system {
// "imperial" when meta "unit_system" says so exactly, else "metric".
std::string get_unit_system(db::Connection& conn);
// Only "metric" or "imperial"; returns the stored value.
std::string set_unit_system(db::Connection& conn, const std::string& system);
}  // namespace mosk::project::unit_system

namespace mosk::project::project_country {
// meta "country" when it is "INTL" or two capital letters A-Z, else "".
std::string get_country(db::Connection& conn);
// "" deletes the key; "INTL" or two capitals store it; returns the code.
std::string set_country(db::Connection& conn, const std::string& code);
}  // namespace mosk::project::project_country

namespace mosk::project {
// Renames the live project row (name as given, updated_at) and logs the
// change; returns the project record after it. Runs inside the write path.
Project rename_project(dispatch::Write& w, const std::string& new_name);
}  // namespace mosk::project

namespace mosk::project_settings {
// meta "budget_targets" as a list; none stored gives an empty list; text
// that is not such a list fails with AppError Json.
std::vector<records::BudgetTarget> get_budget_targets(db::Connection& conn);

// The live row's percentages and meta "pricing.markup_mode" ("markup" when
// absent). db::SqliteError when there is no live row.
records::ProjectPricing get_pricing(db::Connection& conn);
// Checks in the order VAT, markup, mode, contingency; the first failure is
// AppError Invalid. Writes the row and the mode in the caller's transaction.
void set_pricing(dispatch::Write& w, const records::ProjectPricing& pricing);

// meta "fonts.heading" / "fonts.text", each none when absent or unreadable.
records::ProjectFonts get_fonts(db::Connection& conn);
// A family trimmed; blank is none; more than 200 characters or a control
// character is AppError Invalid. Heading is checked before text.
records::ProjectFonts check_fonts(const std::optional<std::string>& heading, const std::optional<std::string>& text);
// Stores checked families: none deletes the key.
void set_fonts(db::Connection& conn, const records::ProjectFonts& fonts);

// meta "document", or the default header when absent or unreadable.
records::ProjectDocument get_document(db::Connection& conn);
// Stores a header checked by records::check_document, compact.
void set_document(db::Connection& conn, const records::ProjectDocument& checked);

// Trims the hash; a non-empty one must name a stored image (else AppError
// Invalid). Sets the live project's cover_image_id (NULL for none or empty)
// and updated_at; returns what was stored.
std::optional<std::string> set_cover_image(dispatch::Write& w, const std::optional<std::string>& hash);

// Trimmed and upper-cased; anything but three letters A-Z is AppError
// Invalid quoting the normalised text.
std::string normalise_currency(const std::string& code);

// Moves every live product of category `source` to `target` (none: no
// category), stamping `now`; returns how many changed. A target that is not
// a category id is AppError Invalid. Nothing is logged.
int64_t reassign_product_category(db::Connection& conn, std::string_view source,
                                  const std::optional<std::string>& target, const std::string& now);

// meta `key`, or `fallback` when it is absent or cannot be read.
std::string meta_or(db::Connection& conn, std::string_view key, std::string fallback);
}  // namespace mosk::project_settings
