#pragma once
// The project's active version, which decides whose pins count in the
// quantities that boards, the product matrix and the alternative summaries
// show. Other areas call this rather than reading `meta` themselves.
#include <optional>
#include <string>

#include "db/sqlite.h"

namespace mosk::plans {

// The id that meta "active_version_id" holds, or none when the entry is
// absent. The id is not checked against `versions`: a deleted version's id
// comes back as it is stored. Runs on the caller's connection (inside its
// transaction, if any); throws db::SqliteError.
std::optional<std::string> active_version_id(db::Connection& conn);

}  // namespace mosk::plans
