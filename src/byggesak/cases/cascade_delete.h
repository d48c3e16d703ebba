#pragma once
// What goes with a deleted case: every live slot's children (through the
// slot routine), then the case's live correspondence, slots and sections,
// all stamped `now`; its date settings are removed outright. Runs in the
// caller's transaction, logs nothing, leaves meta and the case row alone;
// the first database error is thrown.
#include <string_view>

#include "db/sqlite.h"

namespace mosk::byggesak::cases::cascade_delete {

void soft_delete_case_children(db::Connection& conn, std::string_view case_id, std::string_view now);

}  // namespace mosk::byggesak::cases::cascade_delete
