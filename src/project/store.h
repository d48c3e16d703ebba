#pragma once
// The project row and the file's meta summary, read on the caller's
// connection (inside its lock and transaction, if any); "live" rows are those
// whose deleted_at is NULL.
#include "db/sqlite.h"
#include "project/project_records.h"

namespace mosk::project {

// The first live `project` row; db::NoRowsError when there is none.
Project read_project(db::Connection& conn);
// The meta summary: missing keys read as "" (or 0); a schema_version that is
// not a signed 32-bit decimal reads as 0; a later duplicate key wins.
ProjectMeta read_project_meta(db::Connection& conn);

// True when meta holds the key "example_project" (the example project and
// its copies carry it); any query error is false.
bool is_example(db::Connection& conn);

}  // namespace mosk::project
