#include "global_search/reindex.h"

#include <optional>
#include <string_view>

#include "json/record.h"
#include "search/pdf_text.h"

namespace mosk::global_search {

namespace {

// Where this connection wrote each project's rows last. One project's rows
// are written in one transaction and take consecutive row numbers above all
// others, so its rows lie between the first and the last of them and no
// other project's do; removing them then reads that span only, not the
// whole index. Kept in a temporary table of the store's connection (never
// in the file) and changed inside the write's transaction, so a rolled-back
// re-indexing leaves it as it was. A project without a span (indexed by an
// earlier run) is found by a scan of every row; one never indexed has none.
constexpr std::string_view kSpansTable =
    "CREATE TEMP TABLE IF NOT EXISTS written_spans (path TEXT PRIMARY KEY, first INTEGER NOT NULL, "
    "last INTEGER NOT NULL)";

void remove_rows(db::Connection& store, const std::string& path) {
  store.exec(kSpansTable);
  auto span = store.prepare("SELECT first, last FROM written_spans WHERE path = ?1");
  span.bind(1, path);
  if (span.step()) {
    const int64_t first = span.get_int(0), last = span.get_int(1);
    span.reset();
    store.execute("DELETE FROM search_index WHERE rowid BETWEEN ?1 AND ?2 AND project_path = ?3", first, last, path);
    return;
  }
  span.reset();
  // A project's rows and its bookkeeping row are written together: without
  // the one there are none of the others, and the scan is not needed.
  if (store.query_int("SELECT EXISTS (SELECT 1 FROM indexed_projects WHERE path = ?1)", path) == 0) return;
  store.execute("DELETE FROM search_index WHERE project_path = ?1", path);
}

}  // namespace

void ProjectIndexWriter::add(search::SearchDocument doc) {
  auto st = store_.prepare(
      "INSERT INTO search_index (project_path, kind, ref_id, title, context, landing_json, primary_text, "
      "secondary_text) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  st.bind_all(path_, json::to_text(doc.kind), doc.ref_id, doc.title, doc.context, json::to_text(doc.landing),
              doc.primary_text(), doc.secondary_text);
  st.run();
  const int64_t row = store_.last_insert_rowid();
  if (!first_row_) first_row_ = row;
  last_row_ = row;
}

void reindex_project(dispatch::Write& w, db::Connection& project, db::Connection* cache, const std::string& path,
                     const std::string& project_name, const ProbeFound& probe) {
  remove_rows(w.conn, path);
  ProjectIndexWriter writer(w.conn, path);
  search::kinds::index_all(project, writer);
  int64_t unread = 0;
  for (const auto& a : search_pdf_text::current_permit_attachments(project))
    if (search_pdf_text::add_attachment_pages(cache, a, writer) == records::UnsearchedIssue::NotReadYet) ++unread;
  w.conn.execute(
      "INSERT INTO indexed_projects (path, project_name, file_size, file_mtime, indexed_at, unread_pdf_count) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (path) DO UPDATE SET project_name = excluded.project_name, "
      "file_size = excluded.file_size, file_mtime = excluded.file_mtime, indexed_at = excluded.indexed_at, "
      "unread_pdf_count = excluded.unread_pdf_count",
      path, project_name, static_cast<int64_t>(probe.size), probe.mtime, w.now(), unread);
  if (writer.first_row()) {
    w.conn.execute("INSERT OR REPLACE INTO written_spans (path, first, last) VALUES (?1, ?2, ?3)", path,
                   *writer.first_row(), writer.last_row());
  } else {
    w.conn.execute("DELETE FROM written_spans WHERE path = ?1", path);
  }
}

bool is_current(db::Connection& store, const std::string& path, const ProbeFound& probe) {
  auto st = store.prepare("SELECT file_size, file_mtime FROM indexed_projects WHERE path = ?1");
  st.bind(1, path);
  if (!st.step()) return false;
  return st.get_int(0) == static_cast<int64_t>(probe.size) && st.get_text(1) == probe.mtime;
}

}  // namespace mosk::global_search
