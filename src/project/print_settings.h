#pragma once
// The open project's print options, kept as compact JSON text in the
// `print_settings` column of the live project row; NULL means the interface
// uses its own defaults.
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "records/print_settings.h"

namespace mosk::print_settings {

// The stored record. None when the column is NULL or blank, when there is no
// live project row, or when the query fails. Throws AppError Invalid
// "invalid print_settings JSON: " and the reader's text for any other text
// that is not one record.
std::optional<records::SpecPrintSettings> read_stored(db::Connection& conn);

// Stores the record's canonical text (named keys in order, then the open part
// sorted by key) on every live project row and sets their updated_at to the
// database's own time ("YYYY-MM-DD HH:MM:SS"). No live row is no error.
// Writes no change-log row and leaves meta alone.
void store_text(db::Connection& conn, const std::string& settings_text);

}  // namespace mosk::print_settings
