#pragma once
// Small operations that the data repairs share with the areas that own the
// data (presentations, the versions presenter). Each works on the caller's
// connection inside the caller's transaction or savepoint and throws the first
// error (db::SqliteError, or AppError Json).
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "db/sqlite.h"

namespace mosk::presentations {

// The live presentation a new version should wrap: the one named by meta
// "active_presentation_id" if it is live; else the first live default one,
// else the first live one (by position, then created_at); else none.
std::optional<std::string> resolve_default_presentation_id(db::Connection& conn);

}  // namespace mosk::presentations

namespace mosk::presentation_views::versions {

// Rewrites the steps' "versionId" of every versions widget (board_items of type
// "versions", soft-deleted ones too) through `old_to_new`. Items whose data is
// not JSON or has no /snapshotData/steps array are skipped. A rewritten item
// gets its data back as compact JSON with object members sorted by key; no
// other column changes. Returns the number of items rewritten; an empty map
// reads nothing.
int64_t repoint_widget_steps(db::Connection& conn, const std::map<std::string, std::string>& old_to_new);

}  // namespace mosk::presentation_views::versions

namespace mosk::db::migrations::data_repairs {

// Runs a one-column query and adds every value that is neither NULL nor empty,
// unchanged, to `out` (ordered by bytes). A value of another type than text
// fails.
void collect_nonempty_texts(db::Connection& conn, std::string_view sql, std::set<std::string>& out);

}  // namespace mosk::db::migrations::data_repairs
