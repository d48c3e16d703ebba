#pragma once
// The presenter repair of schema step 82: versions copied per room (row
// group) are merged back into one version per set where their labels match
// and their money data agree, kept apart and relabelled where they disagree;
// for every subject one picture survives per merged version; board widgets
// follow the merged versions; column groups are retired. Everything it did
// is reported in meta under "versions_v82_log", which also marks the repair
// as done.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "db/migrations/data_repairs/versions_v82_log.h"
#include "db/sqlite.h"

namespace mosk::db::migrations::data_repairs {

// Runs the repair on the connection inside the caller's savepoint. Returns no
// log when the file was already repaired (its schema top-ups still run).
// Throws db::SqliteError on database errors and AppError Json when the log
// cannot be written.
std::optional<VersionsV82Log> repair_versions_v82(Connection& conn);

// Matching keys of the repair.
// Trimmed of Unicode white space, NFC, fully lower-cased.
std::string label_key(std::string_view label);
// Trimmed and upper-cased; none when NULL or blank.
std::optional<std::string> currency_key(const std::optional<std::string>& currency);
// The label key of the maker; none when NULL or blank.
std::optional<std::string> maker_key(const std::optional<std::string>& made_by);

}  // namespace mosk::db::migrations::data_repairs
