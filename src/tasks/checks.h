#pragma once
// Rules the task operations share, on a connection of either store.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/rules.h"
#include "dispatch/write.h"
#include "json/value.h"

namespace mosk::tasks {

// Throws AppError Invalid with `message`: how the task rules refuse input.
[[noreturn]] void fail(const std::string& message);

// `text` parsed, when it is the text of a JSON object. Else AppError Invalid:
// "NAME is not valid JSON: " and the reader's description, or "NAME must be a
// JSON object". Callers store the text as received, not the parsed value.
Json require_json_object(std::string_view text, std::string_view name);

// AppError Invalid "KIND not found: ID" unless `table` holds a live row with
// that id (a failing lookup counts as none). `table` and `kind` are the
// caller's constants ("task_lists", "task list").
void require_live(db::Connection& conn, std::string_view table, std::string_view kind, std::string_view id);
inline void require_live_list(db::Connection& conn, std::string_view list_id) {
  require_live(conn, "task_lists", "task list", list_id);
}

// Sets a text `column` of the live row: "KIND not found: ID" when there is
// none; a value equal to the stored one, byte for byte, writes nothing;
// otherwise the column and updated_at change and one "update" row is logged
// with the old and new values as JSON string literals.
void rename_live(dispatch::Write& w, std::string_view table, std::string_view column, std::string_view kind,
                 const std::string& id, const std::string& value);

// Marks the row deleted (deleted_at = updated_at = the write's timestamp)
// and logs one "delete" row. The caller has checked that it is live.
void soft_delete(dispatch::Write& w, std::string_view table, const std::string& id);

}  // namespace mosk::tasks
