#pragma once
// Widget refresh: the snapshot of one widget item rebuilt from the project
// as it is now, the display options the interface keeps in the same data
// carried over. One UPDATE of `data` and `updated_at` outside any
// transaction: no change-log row, no meta stamp, no event.
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "records/rows.h"

namespace mosk::widgets {

// The new data of a widget item of kind `type` whose stored data is
// `old_data`; none when nothing changes (not a widget, or its product,
// alternative or subject is gone). Throws json::ReadError when the old data
// does not read as the snapshot of its kind ("project-summary" never reads
// it).
std::optional<std::string> refreshed_data(db::Connection& conn, const std::string& type, const std::string& old_data,
                                          const std::string& now);

// Refreshes the live item and returns its row. db::NoRowsError when no live
// item has the id.
records::BoardItem refresh_item(db::Connection& conn, const std::string& item_id, const std::string& now);

}  // namespace mosk::widgets
