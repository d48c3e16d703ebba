#pragma once
// Code steps of the schema history that move or repair data row by row. Each
// runs inside the runner's savepoint, reads values strictly (a NULL or a value
// of another type where text or a number is expected fails the step) and
// throws the first error, which rolls the whole step back.
#include <set>
#include <string>
#include <string_view>

#include "db/sqlite.h"

namespace mosk::db::migrations::data_repairs {

// Runs a one-column query and adds every value that is neither NULL nor empty,
// unchanged, to `out` (ordered by bytes). A value of another type than text
// fails.
void collect_nonempty_texts(Connection& conn, std::string_view sql, std::set<std::string>& out);

// Version 25: every presentation_rooms mapping that shares its scheme with an
// earlier mapping (by created_at, then id) gets a copy of the scheme of its
// own, named after its presentation (and room), made unique among the live
// schemes of that room with " (2)", " (3)", ...
void migrate_v25_unshare_presentation_schemes(Connection& conn);

// Version 29: one root room space per room name in use, products and schemes
// pointed at them, presentation_rooms copied to presentation_spaces, and a
// first version "V1" when the file has no version and has a presentation.
void migrate_v29_backfill_spaces_versions(Connection& conn);

// Version 36: live products whose category is not a built-in slug get the
// inferred slug; the old text moves to category_raw.
void migrate_v36_controlled_categories(Connection& conn);

}  // namespace mosk::db::migrations::data_repairs
