#pragma once
// The record pass: everything search can find in a project, apart from the
// text of attached PDF files, read from the project's tables in one pass and
// handed record by record to a consumer (a SearchSink). The in-project index
// and the cross-project index consume the same documents in the same order.
//
// Twenty families run in a fixed order (products, alternatives, schemes,
// presentations, versions, spaces, colour swatches, task lists, task groups,
// tasks, boards, text board items, drawings, text plan markup, schedule
// items, permit cases, sections, slots, correspondence, documents). A row is
// live when its deleted_at is NULL; an inner-joined parent must be live too.
// Each row gives a primary text (the title) and a fixed list of secondary
// parts; a part is used when present and not blank (Unicode White_Space),
// the used parts joined with one space make the secondary text, and a record
// whose primary and secondary texts are both blank is dropped.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "records/search.h"

namespace mosk::search {

using records::Landing;
using records::SearchKind;

// Where a document stands in a full pass: the family's run number (0 to 19;
// PDF pages come last as run 20), the source row's rowid (for PDF pages the
// attachment's), then the page index. Equal scores are ranked by it, so an
// index brought up to date answers in the order a fresh pass would give.
struct PassOrder {
  int32_t run = 0;
  int64_t row = 0;
  int64_t page = 0;
  friend auto operator<=>(const PassOrder&, const PassOrder&) = default;
};
inline constexpr int32_t kFamilyCount = 20;
inline constexpr int32_t kPdfRun = kFamilyCount;

// One searchable record, complete: a record's primary text is its title; a
// PDF page is indexed by its page text and titled by the file name.
struct SearchDocument {
  SearchKind kind = SearchKind::Product;
  std::string ref_id;
  std::string title;
  std::optional<std::string> context;
  Landing landing;
  std::string secondary_text;
  std::optional<std::string> page_text;
  PassOrder order;

  const std::string& primary_text() const { return page_text ? *page_text : title; }
};

// The consumer of the pass (and of the PDF pages). An exception thrown by
// add() ends the pass and goes up unchanged.
class SearchSink {
 public:
  virtual ~SearchSink() = default;
  virtual void add(SearchDocument doc) = 0;
};

// True when the text is empty after removing Unicode white space at both ends.
bool is_blank(std::string_view text);

namespace kinds {

// Runs the twenty families in order, every document handed to the sink
// before the next row is read. Rows of a family come in rowid order. A
// database failure, or a column that does not hold the type read (a NULL id
// or name, a number where text is wanted), ends the pass with db::SqliteError;
// the families after it do not run.
void index_all(db::Connection& conn, SearchSink& sink);

// The record of family `run` made from the row `id` now, handed to the sink;
// nothing when the row is gone, not live (or its parent is not) or has no
// text. For bringing a kept index up to date.
void index_one(db::Connection& conn, int32_t run, std::string_view id, SearchSink& sink);

// The family that makes records of `kind` (never permit_attachment_text).
int32_t run_of(SearchKind kind);

// The string values of a JSON text in document order (json_tree's walk),
// only those stored under the object key `key` when one is given. Never
// fails: a text json_tree cannot walk (nested deeper than its 1,000 levels,
// or a database failure) is walked by the JSON reader instead, and text that
// is not JSON gives an empty list.
std::vector<std::string> json_text_values(db::Connection& conn, std::string_view json,
                                          std::optional<std::string_view> key);

}  // namespace kinds
}  // namespace mosk::search
