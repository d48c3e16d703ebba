#pragma once
// The full-text index of one project: an FTS5 table in a private in-memory
// database holding the two searchable texts of every document (unicode61,
// diacritics kept, case folded), and beside it what a hit on each row shows
// and where it leads. Rows can be taken out and put in again, so an index
// can follow a project's edits instead of being built anew.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/sqlite.h"
#include "records/search.h"
#include "search/kinds.h"

namespace mosk::search {

class ProjectIndex final : public SearchSink {
 public:
  // At most this many rows are ranked out of the index, across all groups.
  static constexpr size_t kMaxHits = 500;

  ProjectIndex();

  // Adds one row (a record replaces the row of the same family and id).
  void add(SearchDocument doc) override;
  // Takes out the record of family `run` with this id; nothing when absent.
  void remove_record(int32_t run, const std::string& id);
  // Takes out rows by their row numbers.
  void remove_rows(const std::vector<int64_t>& rows);
  // While set, the row numbers of the added rows are appended here.
  void collect_rows(std::vector<int64_t>* into) { collect_ = into; }

  // The in-memory database, for one transaction around a batch of changes.
  db::Connection& db() { return mem_; }
  size_t size() const { return live_rows_; }

  // While it lives, the index's own merging of its segments waits (a build
  // adds every row at once); at its end the settings are as before.
  class BulkLoad {
   public:
    explicit BulkLoad(ProjectIndex& index);
    ~BulkLoad();
    BulkLoad(const BulkLoad&) = delete;

   private:
    ProjectIndex& index_;
  };

  // The best rows for the match expression (bm25 with the primary text
  // weighing 10 and the secondary 1; equal scores in pass order), at most
  // kMaxHits, as hits grouped in the fixed group order; only PDF page hits
  // carry a snippet (matched terms between U+0001 and U+0002, "…" where text
  // is left out, at most 12 tokens).
  std::vector<records::SearchGroup> ranked_groups(const std::string& expression);

 private:
  struct Row {
    records::SearchKind kind;
    std::string ref_id;
    std::string title;
    std::optional<std::string> context;
    records::Landing landing;
    PassOrder order;
  };

  // The row numbered n, when it is in the index.
  const Row* row(int64_t n) const;

  db::Connection mem_;
  db::Statement insert_;  // prepared once, for every row
  // Rows by number - 1 (numbers are given in order from 1); a row taken out
  // stays as an empty place. A deque grows without moving the rows it holds.
  std::deque<std::optional<Row>> rows_;
  size_t live_rows_ = 0;
  std::vector<std::unordered_map<std::string, int64_t>> records_;  // per family: id -> row
  std::vector<int64_t>* collect_ = nullptr;
};

// The group a kind's hits are listed under.
records::SearchGroupKind group_of(records::SearchKind kind);

}  // namespace mosk::search
