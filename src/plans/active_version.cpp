/*
 * Looks up the active version's id among the project's meta entries.
 */
#include "plans/active_version.h"

#include "db/change_log.h"

namespace mosk::plans {

std::optional<std::string> active_version_id(db::Connection& conn) { return db::meta_get(conn, "active_version_id"); }

}  // namespace mosk::plans
