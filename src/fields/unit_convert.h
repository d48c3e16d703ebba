#pragma once
// Work across every stored value of one field definition, in both value
// stores in this order: products.spec_json (goal values), then
// alternatives.field_values (actual values). Live rows only; deleted rows
// keep their values untouched.
#include <cstdint>
#include <string_view>

#include "db/sqlite.h"

namespace mosk::field_defs::unit_convert {

// Rewrites every stored number of the field from `from` into `to` (not
// rounded; written back as a float, so 10 becomes 10.0). Rows without the
// field, or with null for it, are not written. Begins no transaction: the
// caller's makes it all-or-nothing. AppError Invalid for a store text that
// is not a JSON object, a value that is not a number, or a unit pair without
// conversion (or a result that is not finite). Returns the rows rewritten.
int64_t convert_stored_values(db::Connection& conn, std::string_view id, std::string_view from, std::string_view to);

// The live rows, over both stores, holding a non-null value for the id
// (false, 0 and "" count). Text that is not JSON is AppError Invalid; JSON
// that is not an object counts nothing.
int64_t count_field_values(db::Connection& conn, std::string_view id);

}  // namespace mosk::field_defs::unit_convert
