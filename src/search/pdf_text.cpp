/*
 * Turns a project's permit attachments into search documents, one per cached page that has text.
 * index_permit_pdf_text lists the attachments from the project database; for each,
 * add_attachment_pages asks the cache for a character count and, when that is above zero, streams
 * the pages into the sink. The two databases meet only in the blob hash.
 */
#include "search/pdf_text.h"

#include <utility>

namespace mosk::search_pdf_text {

namespace {

// Columns are read by position in current_permit_attachments, so the two must change together.
constexpr std::string_view kAttachmentsSql =
    "SELECT sa.blob_hash, sa.file_name, sl.id, sl.title, c.id, c.name, sa.rowid FROM byggesak_slot_attachments sa "
    "JOIN byggesak_slots sl ON sl.id = sa.slot_id JOIN byggesak_cases c ON c.id = sl.case_id "
    "WHERE sa.is_current = 1 AND sa.deleted_at IS NULL AND sl.deleted_at IS NULL AND c.deleted_at IS NULL "
    "AND sa.kind = 'blob' AND sa.blob_hash IS NOT NULL ORDER BY sa.rowid";

}  // namespace

std::vector<CurrentPermitAttachment> current_permit_attachments(db::Connection& project) {
  return db::query_rows(project, kAttachmentsSql, [](const db::Statement& st) {
    return CurrentPermitAttachment{st.get_text(0), st.get_opt_text(1).value_or(""), st.get_text(2), st.get_text(3),
                                   st.get_text(4), st.get_text(5), st.get_int(6)};
  });
}

std::optional<int64_t> cached_char_count(db::Connection& cache, std::string_view hash) {
  auto st = cache.prepare("SELECT char_count FROM pdf_text_documents WHERE hash = ?1");
  st.bind(1, hash);
  if (!st.step()) return std::nullopt;
  return st.get_int(0);
}

void cached_pages(db::Connection& cache, std::string_view hash,
                  const std::function<void(int64_t page_index, std::string text)>& each) {
  auto st = cache.prepare("SELECT page_index, text FROM pdf_text_pages WHERE hash = ?1 ORDER BY page_index");
  st.bind(1, hash);
  while (st.step()) each(st.get_int(0), st.get_text(1));
}

std::optional<UnsearchedIssue> add_attachment_pages(db::Connection* cache, const CurrentPermitAttachment& a,
                                                    search::SearchSink& sink) {
  if (cache == nullptr) return UnsearchedIssue::NotReadYet;
  const auto chars = cached_char_count(*cache, a.blob_hash);
  // Tests for a missing row, not for a zero: a stored 0 passes here and is answered on the next
  // line.
  if (!chars) return UnsearchedIssue::NotReadYet;
  if (*chars == 0) return UnsearchedIssue::NotSearchable;
  const std::string context = a.case_name + " . " + a.slot_title;
  // Runs while the page statement is still being stepped, one page at a time, so a long file is
  // not gathered in memory here.
  cached_pages(*cache, a.blob_hash, [&](int64_t page, std::string text) {
    if (search::is_blank(text)) return;
    search::SearchDocument doc;
    doc.kind = records::SearchKind::PermitAttachmentText;
    // Page 3 of hash "ab12" gives "ab12:3". A file in two slots yields the same id twice;
    // ProjectIndex keeps both rows, because it replaces by id only for the other kinds.
    doc.ref_id = a.blob_hash + ":" + std::to_string(page);
    doc.title = a.file_name;
    doc.context = context;
    doc.landing = records::LandingPermit{a.case_id, a.slot_id, std::nullopt, records::PermitLandingView::Checklist,
                                         page};
    doc.page_text = std::move(text);
    // Breaks ties between equal scores. It uses the attachment's rowid, not its position in the
    // listing, so pages added again later keep the place a full pass gives them.
    doc.order = search::PassOrder{search::kPdfRun, a.row, page};
    sink.add(std::move(doc));
  });
  return std::nullopt;
}

std::vector<records::UnsearchedDocument> index_permit_pdf_text(db::Connection& project, db::Connection* cache,
                                                               search::SearchSink& sink) {
  std::vector<records::UnsearchedDocument> unsearched;
  for (const auto& a : current_permit_attachments(project))
    if (auto issue = add_attachment_pages(cache, a, sink)) unsearched.push_back({a.file_name, *issue});
  return unsearched;
}

}  // namespace mosk::search_pdf_text

MOSK_JSON_RECORD_INSTANCE(mosk::search_pdf_text::PdfBackfillTarget)
