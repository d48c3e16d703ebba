#pragma once
// Whether a search hit's landing still leads to live rows of the open
// project, so the interface can say a target is gone instead of opening an
// empty view. Each check is one lookup by id of a row whose deleted_at is
// NULL; a child row is checked by its own id only.
#include <string_view>

#include "db/sqlite.h"
#include "records/search.h"

namespace mosk::search {

// True when every row the landing names is live: the product (also for an
// alternative's landing), the task list and task, the board and item, the
// drawing (not its page), the schedule item, the permit case, slot and
// section. A products-tab landing always exists.
bool landing_exists(db::Connection& conn, const records::Landing& landing);

// Whether the query with one parameter, bound to `id`, yields a row.
bool row_exists(db::Connection& conn, std::string_view sql, std::string_view id);

}  // namespace mosk::search
