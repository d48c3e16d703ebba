#pragma once
// The project's revisions (table `versions`; "revision" in messages), not the
// rounds of the versions presenter. One is active (meta "active_version_id");
// the active one follows the active presentation. Ordinals count live
// revisions from 1 and are never renumbered. Reads see live rows only; the
// single read throws db::NoRowsError when the id is not live.
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "records/rows.h"

namespace mosk::versions {

using records::Version;

Version get_version(db::Connection& conn, std::string_view id);
// By ordinal.
std::vector<Version> list_versions(db::Connection& conn);

// The next ordinal; a blank or absent name gives "V" and the ordinal. Links
// to the active revision's presentation, else to the default presentation.
Version create_version(dispatch::Write& w, const std::optional<std::string>& name);
// Logs the new name exactly as given (untrimmed) and stores it trimmed.
Version rename_version(dispatch::Write& w, std::string_view id, std::string_view new_name);
// Makes it active; its live presentation becomes the active presentation and
// that presentation's earliest room scheme the active scheme.
Version set_active_version(db::Connection& conn, std::string_view id);
// Soft-deletes it with its drawings, pins and markup (pages removed for
// good); when it was active, the live revision with the smallest ordinal
// becomes active. Refuses to delete the last live revision.
void delete_version(dispatch::Write& w, std::string_view id);

// Links the active revision (when it is live) to `presentation_id` at `now`;
// no change-log row. Returns the rows changed.
int64_t set_active_version_presentation(db::Connection& conn, std::string_view presentation_id, std::string_view now);

// meta "active_version_id".
std::string query_active_version_id(db::Connection& conn);
// The live version with the smallest ordinal.
std::string query_first_version_id(db::Connection& conn);

}  // namespace mosk::versions
