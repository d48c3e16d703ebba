#include "search/project_index.h"

#include <algorithm>
#include <array>
#include <queue>
#include <tuple>
#include <utility>

namespace mosk::search {

namespace {

using records::SearchGroupKind;
using records::SearchKind;

constexpr std::string_view kRankSql =
    "SELECT rowid, bm25(search_index, 10.0, 1.0) FROM search_index WHERE search_index MATCH ?1";
// One more pass over the matches, making snippets for the listed rows only (a
// lookup per row would evaluate the whole expression once per row). The
// unary plus keeps the row list from being handed to FTS5 value by value.
constexpr std::string_view kSnippetSql =
    "SELECT rowid, snippet(search_index, -1, ?1, ?2, ?3, 12) FROM search_index WHERE search_index MATCH ?4 "
    "AND +rowid IN (SELECT value FROM json_each(?5))";

}  // namespace

SearchGroupKind group_of(SearchKind kind) {
  using K = SearchKind;
  switch (kind) {
    case K::Product: case K::Alternative: case K::Scheme: case K::Presentation: case K::Version: case K::Space:
    case K::ColorSwatch:
      return SearchGroupKind::Products;
    case K::Task: case K::TaskList: case K::TaskGroup:
      return SearchGroupKind::Tasks;
    case K::Board: case K::BoardItem:
      return SearchGroupKind::Board;
    case K::Drawing: case K::PlanMarkup:
      return SearchGroupKind::Plans;
    case K::ScheduleItem:
      return SearchGroupKind::Schedule;
    case K::PermitCase: case K::PermitSection: case K::PermitSlot: case K::Correspondence: case K::Document:
    case K::PermitAttachmentText:
      return SearchGroupKind::Permits;
  }
  return SearchGroupKind::Permits;
}

db::Connection make_index_db() {
  db::Connection mem = db::Connection::open(":memory:");
  mem.exec(
      "CREATE VIRTUAL TABLE search_index USING fts5(primary_text, secondary_text, "
      "tokenize = 'unicode61 remove_diacritics 0', prefix = '1')");
  return mem;
}

// The one-letter prefix index serves the first letter typed: without it "a"
// merges the lists of every token that starts with a. It costs about a third
// more time to build and changes no answer.
ProjectIndex::ProjectIndex()
    : mem_(make_index_db()),
      insert_(mem_.prepare_uncached("INSERT INTO search_index (rowid, primary_text, secondary_text) VALUES (?1, ?2, ?3)")),
      records_(kFamilyCount) {}

// The defaults of FTS5 (automerge 4, crisismerge 16) are put back at the end.
// Merging while rows come in would merge segments that later rows merge
// again; with it off, the build's segments are merged when the index is next
// written.
ProjectIndex::BulkLoad::BulkLoad(ProjectIndex& index) : index_(index) {
  index_.mem_.exec(
      "INSERT INTO search_index (search_index, rank) VALUES ('automerge', 0);"
      "INSERT INTO search_index (search_index, rank) VALUES ('crisismerge', 64)");
}

ProjectIndex::BulkLoad::~BulkLoad() {
  try {
    index_.mem_.exec(
        "INSERT INTO search_index (search_index, rank) VALUES ('automerge', 4);"
        "INSERT INTO search_index (search_index, rank) VALUES ('crisismerge', 16)");
  } catch (...) {
  }
}

const ProjectIndex::Row* ProjectIndex::row(int64_t n) const {
  if (n < 1 || static_cast<size_t>(n) > rows_.size()) return nullptr;
  const auto& r = rows_[static_cast<size_t>(n - 1)];
  return r ? &*r : nullptr;
}

void ProjectIndex::add(SearchDocument doc) {
  const bool record = doc.kind != SearchKind::PermitAttachmentText;
  const int64_t row = static_cast<int64_t>(rows_.size()) + 1;
  if (record) {
    auto [at, added] = records_[static_cast<size_t>(doc.order.run)].try_emplace(doc.ref_id, row);
    if (!added) {  // a record replaces the row of the same family and id
      remove_rows({at->second});
      at->second = row;
    }
  }
  insert_.bind_all(row, doc.primary_text(), doc.secondary_text);
  try {
    insert_.run();
  } catch (...) {
    insert_.reset();
    if (record) records_[static_cast<size_t>(doc.order.run)].erase(doc.ref_id);
    throw;
  }
  insert_.reset();
  if (collect_) collect_->push_back(row);
  rows_.emplace_back(Row{doc.kind, std::move(doc.ref_id), std::move(doc.title), std::move(doc.context),
                         std::move(doc.landing), doc.order});
  ++live_rows_;
}

void ProjectIndex::remove_record(int32_t run, const std::string& id) {
  auto& by_id = records_[static_cast<size_t>(run)];
  auto found = by_id.find(id);
  if (found == by_id.end()) return;
  const int64_t row = found->second;
  by_id.erase(found);
  remove_rows({row});
}

void ProjectIndex::remove_rows(const std::vector<int64_t>& rows) {
  auto st = mem_.prepare("DELETE FROM search_index WHERE rowid = ?1");
  for (int64_t n : rows) {
    st.bind(1, n);
    st.run();
    st.reset();
    if (row(n)) {
      rows_[static_cast<size_t>(n - 1)].reset();
      --live_rows_;
    }
  }
}

std::vector<records::SearchGroup> ProjectIndex::ranked_groups(const std::string& expression) {
  // Best first: the lower score, then the earlier place in the pass.
  struct Candidate {
    double score;
    const Row* row;
    int64_t rowid;
    bool operator<(const Candidate& o) const {
      return std::tie(score, row->order) < std::tie(o.score, o.row->order);
    }
  };
  std::priority_queue<Candidate> best;  // the worst kept candidate on top
  {
    auto st = mem_.prepare(kRankSql);
    st.bind(1, expression);
    while (st.step()) {
      const int64_t rowid = st.get_int(0);
      const Row* found = row(rowid);
      if (!found) continue;
      Candidate c{st.get_double(1), found, rowid};
      if (best.size() < kMaxHits) {
        best.push(c);
      } else if (c < best.top()) {
        best.pop();
        best.push(c);
      }
    }
  }
  std::vector<Candidate> ranked;
  ranked.reserve(best.size());
  while (!best.empty()) {
    ranked.push_back(best.top());
    best.pop();
  }
  std::reverse(ranked.begin(), ranked.end());

  std::unordered_map<int64_t, std::string> snippets;
  std::string pages;
  for (const auto& c : ranked)
    if (c.row->kind == SearchKind::PermitAttachmentText) pages += (pages.empty() ? "[" : ",") + std::to_string(c.rowid);
  if (!pages.empty()) {
    auto st = mem_.prepare(kSnippetSql);
    st.bind_all("\x01", "\x02", "\u2026", expression, pages + "]");
    while (st.step()) snippets.emplace(st.get_int(0), st.get_text(1));
  }

  std::array<std::vector<records::SearchHit>, 6> by_group;
  for (const auto& c : ranked) {
    const Row& r = *c.row;
    records::SearchHit hit{r.kind, r.ref_id, r.title, r.context, r.landing, std::nullopt};
    if (auto found = snippets.find(c.rowid); found != snippets.end()) hit.snippet = std::move(found->second);
    by_group[static_cast<size_t>(group_of(r.kind))].push_back(std::move(hit));
  }
  std::vector<records::SearchGroup> groups;
  for (size_t g = 0; g < by_group.size(); ++g)
    if (!by_group[g].empty()) groups.push_back({static_cast<SearchGroupKind>(g), std::move(by_group[g])});
  return groups;
}

}  // namespace mosk::search
