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
#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::versions {

struct Version {
  std::string id;
  std::string name;
  int64_t ordinal = 0;
  std::string status;
  std::optional<std::string> presentation_id;
  std::optional<std::string> note;
  std::string created_at;
  std::string updated_at;
  bool operator==(const Version&) const = default;
};
inline auto json_record(json::Tag<Version>) {
  using R = Version;
  return json::record<R>("Version",
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("ordinal", &R::ordinal),
      json::field("status", &R::status),
      json::field("presentationId", &R::presentation_id),
      json::field("note", &R::note),
      json::field("createdAt", &R::created_at),
      json::field("updatedAt", &R::updated_at));
}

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

// Read and written once, in presentations/revisions/versions.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::versions::Version)
