#pragma once
// Search inside the open project.
//
// The project's index is built once, in one transaction, into an in-memory
// FTS5 database that the open project keeps (OpenProject::search), and it is
// used again while its stamp holds: the project connection's change count,
// whether the PDF text cache was used, and the cache's own change count.
// When the stamp has moved, the rows that changed (noted by search/capture.h)
// are made again, record by record; the permit attachments are listed again
// when anything they show changed, and their pages read again when the cache
// changed. Everything is built anew only when that cannot tell: the schema
// changed, the notes could not be kept, or too much changed. The answers are
// those a fresh build gives: the same rows, and equal scores ranked in the
// order of a full pass.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "records/search.h"
#include "search/pdf_text.h"
#include "search/project_index.h"
#include "state/states.h"

namespace mosk::search {

// What search keeps of the open project between calls.
struct ProjectSearchCache {
  struct Stamp {
    int64_t project_changes = -1;
    int64_t schema_version = -1;
    bool cache_used = false;
    int64_t cache_generation = -1;
    bool operator==(const Stamp&) const = default;
  };
  struct Attachment {
    search_pdf_text::CurrentPermitAttachment listed;
    std::optional<records::UnsearchedIssue> issue;
    std::vector<int64_t> rows;  // its page rows in the index
  };

  std::unique_ptr<ProjectIndex> index;  // none until the first search, and after a failed one
  Stamp stamp;
  bool capturing = false;
  std::vector<Attachment> attachments;  // in listing order

  // The changes search made on the project connection itself (clearing its
  // notes of changed rows): they change nothing in the project.
  int64_t own_changes = 0;

  // The project's edit count (project_edits) when the cross-project index
  // last read it through this connection; none before that.
  std::optional<int64_t> globally_indexed_at;
};

// The changes made on the open project's connection since it was opened,
// less those search made to its own notes: moves exactly when the project
// may have been edited.
int64_t project_edits(state::OpenProject& project);

// What the open project keeps for search, made on first use.
ProjectSearchCache& kept_of(state::OpenProject& project);

// The answer for `query` from the kept index, brought up to date first.
// `cache` is the PDF text cache's connection (locked by the caller), or none.
// Any failure drops the kept index (the next call builds it anew) and goes
// up unchanged.
records::SearchResult search_kept(ProjectSearchCache& kept, db::Connection& project, db::Connection* cache,
                                  std::string_view query);

// The answer for `query` from an index built for this call alone.
records::SearchResult build_search_result(db::Connection& project, db::Connection* cache, std::string_view query);

}  // namespace mosk::search
