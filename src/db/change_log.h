#pragma once
// The change log `events` and the file's last-change stamp in `meta`: the
// rows every logging command writes inside its transaction. Commands reach
// them through the write path (dispatch/write.h), which calls these.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"

namespace mosk::db {

// Appends one row: user "solo", source "manual"; a none binds NULL. The old
// and new values are written as the caller encoded them (JSON texts or plain
// text, as each table's log convention says). Returns the rows inserted (1).
// Throws db::SqliteError.
int64_t log_change(Connection& conn, std::string_view table, std::string_view row_id, std::string_view op,
                   const std::optional<std::string>& field, const std::optional<std::string>& old_value,
                   const std::optional<std::string>& new_value, std::string_view ts);
// log_change with another `source` ("template" for rows a template made).
int64_t log_change_from(Connection& conn, std::string_view source, std::string_view table, std::string_view row_id,
                        std::string_view op, const std::optional<std::string>& field,
                        const std::optional<std::string>& old_value, const std::optional<std::string>& new_value,
                        std::string_view ts);

// Sets `meta` "updated_at" to `ts`; never inserts, so a file without the key
// changes nothing. Returns the number of rows changed.
int64_t touch_updated_at(Connection& conn, std::string_view ts);

// The text under `key` in `meta`; none when the key is absent or NULL.
std::optional<std::string> meta_get(Connection& conn, std::string_view key);
// Inserts the key or replaces its value.
void meta_set(Connection& conn, std::string_view key, std::string_view value);

}  // namespace mosk::db
