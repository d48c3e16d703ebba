#pragma once
// The bridge between a project's permit attachments and the machine-wide PDF
// text cache: which attached files take part in search, what the cache knows
// of a file's text, and the page documents of an attachment whose text is
// known. The backend never parses a PDF; the interface fills the cache.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "json/record.h"
#include "json/record_instances.h"
#include "records/search.h"
#include "search/kinds.h"

namespace mosk::search_pdf_text {

struct PdfBackfillTarget {
  std::string hash;
  std::string file_name;
  bool operator==(const PdfBackfillTarget&) const = default;
};
inline auto json_record(json::Tag<PdfBackfillTarget>) {
  using R = PdfBackfillTarget;
  return json::record<R>("PdfBackfillTarget",
      json::field("hash", &R::hash),
      json::field("file_name", &R::file_name));
}

using records::UnsearchedIssue;

// One attached file as search sees it: the current revision, of kind 'blob'
// with a hash, of a live attachment in a live slot of a live case.
struct CurrentPermitAttachment {
  std::string blob_hash;
  std::string file_name;  // empty when none was recorded
  std::string slot_id;
  std::string slot_title;
  std::string case_id;
  std::string case_name;
  int64_t row = 0;  // the attachment row's rowid: the listing's order
  bool operator==(const CurrentPermitAttachment&) const = default;
};

// Every current attachment of the project, in attachment rowid order; a file
// attached to two slots is listed twice. db::SqliteError on a database
// failure or a NULL where text is required.
std::vector<CurrentPermitAttachment> current_permit_attachments(db::Connection& project);

// The cache's char_count of the hash; none when the cache has no row for it.
std::optional<int64_t> cached_char_count(db::Connection& cache, std::string_view hash);
// The cached pages of the hash in ascending page index, each handled before
// the next is read.
void cached_pages(db::Connection& cache, std::string_view hash,
                  const std::function<void(int64_t page_index, std::string text)>& each);

// Hands the pages of one attachment to the sink as permit_attachment_text
// documents (blank pages left out), or tells why its text was not searched:
// not read yet (no cache, or no cached row) or not searchable (read, no text).
std::optional<UnsearchedIssue> add_attachment_pages(db::Connection* cache, const CurrentPermitAttachment& attachment,
                                                    search::SearchSink& sink);

// add_attachment_pages for every current attachment, in listing order; the
// attachments that were not searched, one entry per attachment.
std::vector<records::UnsearchedDocument> index_permit_pdf_text(db::Connection& project, db::Connection* cache,
                                                               search::SearchSink& sink);

}  // namespace mosk::search_pdf_text

// Read and written once, in search/pdf_text.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::search_pdf_text::PdfBackfillTarget)
