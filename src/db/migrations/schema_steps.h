#pragma once
// Code steps that change the schema only where a column is present or missing,
// for files whose history was irregular.
#include "db/sqlite.h"

namespace mosk::db::migrations {

// Version 18: drops alternatives.is_chosen, products.scheme_id and
// products.link_id where present, the table presentation_product_choices, and
// renames the meta key "active_project_scheme_id" to "active_presentation_id".
void migrate_v18_drop_legacy_columns(Connection& conn);

// Version 20: adds whichever of the six demand and supply columns of version 19
// the file lacks.
void migrate_v20_ensure_demand_columns(Connection& conn);

}  // namespace mosk::db::migrations
