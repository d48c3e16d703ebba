#pragma once
// Re-indexing one project into the cross-project index: the record pass and
// the cached PDF pages streamed into `search_index` under the project's path,
// replacing everything the index held for that path, and the project's
// bookkeeping row, all in one transaction of the store.
#include <cstdint>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "global_search/probe.h"
#include "search/kinds.h"

namespace mosk::global_search {

// The sink that writes one `search_index` row per document, tagged with the
// project's path: kind and landing as their JSON texts, context NULL when
// absent, a PDF page indexed by its text with an empty secondary text.
class ProjectIndexWriter final : public search::SearchSink {
 public:
  ProjectIndexWriter(db::Connection& store, std::string path) : store_(store), path_(std::move(path)) {}
  void add(search::SearchDocument doc) override;
  // The row numbers of the first and the last row written; none before one.
  std::optional<int64_t> first_row() const { return first_row_; }
  int64_t last_row() const { return last_row_; }

 private:
  db::Connection& store_;
  std::string path_;
  std::optional<int64_t> first_row_;
  int64_t last_row_ = 0;
};

// Replaces the project's rows and its bookkeeping row (name, the probe's
// size and time, indexed_at = the write's time, the attachments without
// extracted text as unread_pdf_count) inside the write's transaction.
// `project` is read only; `cache` is the PDF text cache, none when closed
// (every attachment then counts as unread). Any failure throws, and the
// write rolls back: the project keeps its previous rows.
void reindex_project(dispatch::Write& w, db::Connection& project, db::Connection* cache, const std::string& path,
                     const std::string& project_name, const ProbeFound& probe);

// Whether the bookkeeping row of `path` holds exactly the probe's size and
// modification time (false without a row).
bool is_current(db::Connection& store, const std::string& path, const ProbeFound& probe);

}  // namespace mosk::global_search
