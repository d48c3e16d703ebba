#pragma once
// Counting the change log by area of the application. The rows themselves
// are written by the write path (db/change_log.h).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/change_log.h"
#include "db/sqlite.h"
#include "records/replies.h"

namespace mosk::events {

using records::AreaChangeCount;
using records::ChangesSince;

// The eleven areas, in reply order, with the tables each one counts.
struct ChangeArea {
  std::string_view area;
  std::vector<std::string_view> tables;
};
const std::vector<ChangeArea>& change_areas();

// Counts the log rows with ts > `since` (text comparison) per area. Throws
// AppError Invalid "since must not be empty" for a blank `since`.
ChangesSince changes_since(db::Connection& conn, const std::string& since);

}  // namespace mosk::events
