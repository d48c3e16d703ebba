#pragma once
// The cross-project query: every project of the recent list at once, from
// the index alone (no project file is opened). Each project comes with how
// far its hits can be trusted: searched (the index holds the file as it is),
// stale (hits from an older state of the file), not indexed, or unreachable.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "records/search.h"

namespace mosk::global_search {

// At most this many hits per project, best first.
inline constexpr size_t kHitsPerProject = 20;

struct ListedProject {
  std::string path;
  std::string project_name;
};

// The project open in this program, judged by its connection: the index
// holds it as it is only while its edit count (search::project_edits) is the
// one it had when the index last read it (edits in its write-ahead log leave the
// file's size and time alone). `indexed_at_changes` is none when the index
// has not read it since it was opened; 0 changes count as read then.
struct OpenProjectStamp {
  std::string path;
  int64_t changes = 0;
  std::optional<int64_t> indexed_at_changes;
  bool unchanged() const { return changes == indexed_at_changes.value_or(0); }
};

// The answer for `query` over the listed projects, in list order; a project
// searched completely without a hit and without unread documents is left
// out. The matching rows of all projects are read in one pass (each
// project's count and its 20 best rows, equal scores by row number), then
// the hits by row number. A row whose kind or landing does not read is left
// out of the hits (its count stays) with the line "[global_search] skipped
// an unparseable row for PATH". Database failures throw db::SqliteError.
records::GlobalSearchResult query_projects(db::Connection& store, const std::vector<ListedProject>& projects,
                                           std::string_view query, const std::optional<OpenProjectStamp>& open);

}  // namespace mosk::global_search
