/*
 * Answers a query over the open project, from an index kept between calls or from one built for
 * the call. search_kept makes the match expression, then bring_up_to_date compares stamps and
 * either does nothing, patches the changed records or calls build_all; ranking comes last. The
 * kept index, attachment list and stamp must describe the same moment. Clearing the change notes
 * moves the project connection's own change count, so own_changes records that share.
 */
#include "search/search.h"

#include <unordered_map>
#include <utility>

#include "search/capture.h"
#include "search/match_query.h"
#include "search/pdf_text_cache.h"

namespace mosk::search {

namespace {

using Stamp = ProjectSearchCache::Stamp;
using search_pdf_text::CurrentPermitAttachment;

// Beyond this many records to make again, building everything is as quick.
constexpr size_t kRecordLimit = 20'000;

// Counts the changes made on the project connection while it lives as
// search's own (the notes are cleared through the project connection).
class OwnChanges {
 public:
  OwnChanges(ProjectSearchCache& kept, db::Connection& project)
      : kept_(kept), project_(project), before_(project.total_changes64()) {}
  // Also runs when the work throws. A count going from 120 to 123 adds 3 to own_changes, leaving
  // project_edits where it was.
  ~OwnChanges() { kept_.own_changes += project_.total_changes64() - before_; }

 private:
  ProjectSearchCache& kept_;
  db::Connection& project_;
  int64_t before_;
};

Stamp stamp_of(db::Connection& project, db::Connection* cache) {
  // The change count covers inserted, updated and deleted rows but not schema changes, hence the
  // schema version beside it.
  return Stamp{project.total_changes64(), project.query_int("PRAGMA main.schema_version"), cache != nullptr,
               cache ? pdf_text_cache::generation(*cache) : -1};
}

// Lists the attachments again and brings their page rows up to date: an
// attachment listed as before keeps its rows unless the cache changed.
void refresh_attachments(ProjectSearchCache& kept, ProjectIndex& index, db::Connection& project,
                         db::Connection* cache, bool cache_changed) {
  std::unordered_map<int64_t, size_t> before;
  for (size_t i = 0; i < kept.attachments.size(); ++i) before.emplace(kept.attachments[i].listed.row, i);
  std::vector<bool> taken(kept.attachments.size(), false);
  std::vector<ProjectSearchCache::Attachment> now;
  // The index holds a pointer into the loop's local `fresh`; if reading pages throws, this clears
  // it before it can be used again.
  struct StopCollecting {
    ProjectIndex& index;
    ~StopCollecting() { index.collect_rows(nullptr); }
  } stop{index};
  for (CurrentPermitAttachment& listed : search_pdf_text::current_permit_attachments(project)) {
    if (auto found = before.find(listed.row); found != before.end()) {
      auto& old = kept.attachments[found->second];
      taken[found->second] = true;
      // Compares every listed field, so a renamed slot or case also remakes the rows, whose
      // context and landing carry those values.
      if (!cache_changed && old.listed == listed) {
        now.push_back(std::move(old));
        continue;
      }
      // Page rows are not replaced by id, so the old ones must go first or they would be found
      // beside the new.
      index.remove_rows(old.rows);
    }
    ProjectSearchCache::Attachment fresh{std::move(listed), std::nullopt, {}};
    index.collect_rows(&fresh.rows);
    fresh.issue = search_pdf_text::add_attachment_pages(cache, fresh.listed, index);
    index.collect_rows(nullptr);
    now.push_back(std::move(fresh));
  }
  // Attachments missing from the new listing, such as those of a deleted slot, lose their rows
  // here.
  for (size_t i = 0; i < kept.attachments.size(); ++i)
    if (!taken[i]) index.remove_rows(kept.attachments[i].rows);
  kept.attachments = std::move(now);
}

void build_all(ProjectSearchCache& kept, db::Connection& project, db::Connection* cache) {
  kept.index.reset();
  kept.attachments.clear();
  {
    OwnChanges own(kept, project);
    kept.capturing = capture::install(project);
    // Cleared before the project is read: the full pass below covers whatever the old notes named.
    if (kept.capturing) capture::clear(project);
  }
  auto index = std::make_unique<ProjectIndex>();
  {
    // Declared before the transaction, so the merge settings return only after the commit or
    // rollback.
    ProjectIndex::BulkLoad bulk(*index);
    db::Transaction tx(index->db());
    kinds::index_all(project, *index);
    // The kept list is empty at this point, so each attachment is read afresh.
    refresh_attachments(kept, *index, project, cache, true);
    tx.commit();
  }
  kept.index = std::move(index);
  kept.stamp = stamp_of(project, cache);
}

void bring_up_to_date(ProjectSearchCache& kept, db::Connection& project, db::Connection* cache) {
  const Stamp now = stamp_of(project, cache);
  if (kept.index && now == kept.stamp) return;
  std::optional<capture::Affected> affected;
  if (kept.index && kept.capturing && now.schema_version == kept.stamp.schema_version) {
    OwnChanges own(kept, project);
    affected = capture::take(project, kRecordLimit);
  }
  // Reached with no notes when there is no index, capturing is off, the schema moved or take gave
  // nothing.
  if (!affected) return build_all(kept, project, cache);
  const bool cache_changed =
      now.cache_used != kept.stamp.cache_used || now.cache_generation != kept.stamp.cache_generation;
  ProjectIndex& index = *kept.index;
  db::Transaction tx(index.db());
  for (const auto& [run, id] : affected->records) {
    // Adding would replace the row anyway; the removal matters for a record that index_one does
    // not add again.
    index.remove_record(run, id);
    kinds::index_one(project, run, id, index);
  }
  if (affected->attachments || cache_changed) refresh_attachments(kept, index, project, cache, cache_changed);
  tx.commit();
  kept.stamp = stamp_of(project, cache);  // taking the notes counted as changes
}

std::vector<records::UnsearchedDocument> unsearched_of(const ProjectSearchCache& kept) {
  std::vector<records::UnsearchedDocument> out;
  for (const auto& a : kept.attachments)
    if (a.issue) out.push_back({a.listed.file_name, *a.issue});
  return out;
}

}  // namespace

ProjectSearchCache& kept_of(state::OpenProject& project) {
  if (!project.search) project.search = std::make_shared<ProjectSearchCache>();
  return *project.search;
}

int64_t project_edits(state::OpenProject& project) {
  // With 130 changes in all and 4 of them search's own, the answer is 126.
  return project.db.total_changes64() - (project.search ? project.search->own_changes : 0);
}

records::SearchResult search_kept(ProjectSearchCache& kept, db::Connection& project, db::Connection* cache,
                                  std::string_view query) {
  const auto expression = build_match_query(query);
  // Returns before the index is touched, so a query without an expression builds nothing.
  if (!expression) return records::SearchResult{std::string(query), {}, {}, {}};
  try {
    bring_up_to_date(kept, project, cache);
    return records::SearchResult{std::string(query), kept.index->ranked_groups(*expression), {},
                                 unsearched_of(kept)};
  } catch (...) {
    // The notes may already be taken, and a rollback does not restore the index's row list outside
    // SQLite. With no index, the next call goes to build_all.
    kept.index.reset();
    kept.attachments.clear();
    throw;
  }
}

// Installs no capture and keeps no stamp, so the kept index and its notes are left alone.
records::SearchResult build_search_result(db::Connection& project, db::Connection* cache, std::string_view query) {
  const auto expression = build_match_query(query);
  if (!expression) return records::SearchResult{std::string(query), {}, {}, {}};
  ProjectIndex index;
  std::vector<records::UnsearchedDocument> unsearched;
  {
    ProjectIndex::BulkLoad bulk(index);
    db::Transaction tx(index.db());
    kinds::index_all(project, index);
    unsearched = search_pdf_text::index_permit_pdf_text(project, cache, index);
    tx.commit();
  }
  return records::SearchResult{std::string(query), index.ranked_groups(*expression), {}, std::move(unsearched)};
}

}  // namespace mosk::search
