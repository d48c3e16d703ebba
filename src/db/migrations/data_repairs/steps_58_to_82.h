#pragma once
// Code steps of the schema history from version 58 on. Each runs inside the
// savepoint the migration runner opened for its version, on the project
// connection, reads values strictly and throws the first error
// (db::SqliteError, or AppError Json); the runner rolls the step
// back.
#include <string_view>

#include "db/sqlite.h"

namespace mosk::db::migrations::data_repairs {

// Moves live notes that sit on no layer or on a printable one onto their
// attachment's notes layer.
void migrate_v58_notes_to_notes_layer(Connection& conn);

// Creates presentation_sets and the set_id columns; existing subjects and
// versions go into one set "Set 1".
void migrate_v65_presentation_sets(Connection& conn);

// Gives every set one new group per axis for the rows or columns without one.
void migrate_v67_default_groups(Connection& conn);

// Gives every row group its own copies of its set's columns and column
// groups, re-points its cells and retires the shared ones.
void migrate_v68_row_group_columns(Connection& conn);

// Renames field keys that begin with a digit and rewrites every formula that
// uses one of the old keys, whatever its scope.
void migrate_v70_digit_keys(Connection& conn);

// The presenter repair; its report is kept in meta by the repair itself.
void migrate_v82_presenter_repair(Connection& conn);

// Replaces every whole-word occurrence of `from` in `text` by `to`; a word is
// bounded by anything other than an ASCII letter, digit or "_". Returns the
// number of replacements.
size_t replace_whole_word(std::string& text, std::string_view from, std::string_view to);

}  // namespace mosk::db::migrations::data_repairs
