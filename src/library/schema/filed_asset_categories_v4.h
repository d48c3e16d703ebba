#pragma once
// The library database's one code step. Like the project file's upgrades it
// runs a frozen copy of the category rule, so a later change to the live
// vocabulary cannot change what an old library file becomes.
#include "db/sqlite.h"

namespace mosk::library::schema {

// Version 4: maps every non-NULL filed_assets.category that is not one of the
// 22 built-in slugs of that time onto the slug its text infers. Leaves NULL
// and updated_at alone.
void remap_filed_asset_categories_v4(db::Connection& conn);

}  // namespace mosk::library::schema
