#pragma once
// The change log `events` and the file's last-change stamp in `meta`.
//
// A logging command writes, inside one transaction: the change, one log row
// per changed field (values as JSON texts, encoded by the caller), and the
// `meta` stamp "updated_at", all carrying the same timestamp.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "records/replies.h"

namespace mosk::events {

// Appends one row: user "solo", source "manual"; a none binds NULL.
// Returns the number of rows inserted (1). Throws db::SqliteError.
int64_t log_change(db::Connection& conn, std::string_view table, std::string_view row_id, std::string_view op,
                   const std::optional<std::string>& field, const std::optional<std::string>& old_value,
                   const std::optional<std::string>& new_value, std::string_view ts);
// The same operation under the name the task and field-definition code uses.
int64_t log_change_twin(db::Connection& conn, std::string_view table, std::string_view row_id, std::string_view op,
                        const std::optional<std::string>& field, const std::optional<std::string>& old_value,
                        const std::optional<std::string>& new_value, std::string_view ts);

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

namespace mosk::db {

// Sets `meta` "updated_at" to `ts`; never inserts, so a file without the key
// changes nothing. Returns the number of rows changed.
int64_t touch_updated_at(Connection& conn, std::string_view ts);

}  // namespace mosk::db
