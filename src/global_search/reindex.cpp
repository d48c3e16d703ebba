#include "global_search/reindex.h"

#include "json/record.h"
#include "search/pdf_text.h"

namespace mosk::global_search {

void ProjectIndexWriter::add(search::SearchDocument doc) {
  auto st = store_.prepare(
      "INSERT INTO search_index (project_path, kind, ref_id, title, context, landing_json, primary_text, "
      "secondary_text) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  st.bind_all(path_, json::to_text(doc.kind), doc.ref_id, doc.title, doc.context, json::to_text(doc.landing),
              doc.primary_text(), doc.secondary_text);
  st.run();
}

void reindex_project(dispatch::Write& w, db::Connection& project, db::Connection* cache, const std::string& path,
                     const std::string& project_name, const ProbeFound& probe) {
  w.conn.execute("DELETE FROM search_index WHERE project_path = ?1", path);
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
}

bool is_current(db::Connection& store, const std::string& path, const ProbeFound& probe) {
  auto st = store.prepare("SELECT file_size, file_mtime FROM indexed_projects WHERE path = ?1");
  st.bind(1, path);
  if (!st.step()) return false;
  return st.get_int(0) == static_cast<int64_t>(probe.size) && st.get_text(1) == probe.mtime;
}

}  // namespace mosk::global_search
