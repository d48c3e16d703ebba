#pragma once
// Keeps definition scopes whole when a product category goes away: merging
// a category moves its definitions into the target's scope, deleting one
// moves them to "core".
#include <cstdint>
#include <string_view>

#include "db/sqlite.h"

namespace mosk::field_defs::scope_reassign {

// Moves every live definition of `from` into `to`; a key already held by a
// live definition of `to` (or by one moved before it) gets the first free
// suffix _2, _3 ... on its own key. Ids, labels, types, options, positions,
// memberships and values stay. Begins no transaction, logs nothing and
// leaves meta alone: the caller decides. Returns the number moved (0 when
// the scopes are equal).
int64_t reassign_scope(db::Connection& conn, std::string_view from, std::string_view to, std::string_view now);

}  // namespace mosk::field_defs::scope_reassign
