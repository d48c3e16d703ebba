#pragma once
// Repairs run on every open of a writable file, after migration: each checks
// whether its work is done and then does nothing. They log nothing, write no
// change-log row and leave meta "updated_at" alone. Errors are db::SqliteError.
#include "db/sqlite.h"

namespace mosk::project {

// Gives the live products without a ref_code their ordinal ("01", "02", ...)
// and writes meta "next_product_seq", unless that key exists. One transaction.
void ensure_product_seq(db::Connection& conn);

// A file without any versions row gets "V1" around the active (else default,
// else first) live presentation, and meta "active_version_id" names it.
void ensure_default_version(db::Connection& conn);

// The repairs in their order.
void run_repairs_on_open(db::Connection& conn);

}  // namespace mosk::project
