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

// The one-letter prefix index serves the first letter typed: without it "a"
// merges the lists of every token that starts with a. It costs about a third
// more time to build and changes no answer.
ProjectIndex::ProjectIndex() : mem_(db::Connection::open(":memory:")), records_(kFamilyCount) {
  mem_.exec(
      "CREATE VIRTUAL TABLE search_index USING fts5(primary_text, secondary_text, "
      "tokenize = 'unicode61 remove_diacritics 0', prefix = '1')");
}

void ProjectIndex::add(SearchDocument doc) {
  const bool record = doc.kind != SearchKind::PermitAttachmentText;
  if (record) remove_record(doc.order.run, doc.ref_id);
  const int64_t row = next_row_++;
  auto st = mem_.prepare("INSERT INTO search_index (rowid, primary_text, secondary_text) VALUES (?1, ?2, ?3)");
  st.bind_all(row, doc.primary_text(), doc.secondary_text);
  st.run();
  if (record) records_[static_cast<size_t>(doc.order.run)].emplace(doc.ref_id, row);
  if (collect_) collect_->push_back(row);
  rows_.emplace(row, Row{doc.kind, std::move(doc.ref_id), std::move(doc.title), std::move(doc.context),
                         std::move(doc.landing), doc.order});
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
  for (int64_t row : rows) {
    st.bind(1, row);
    st.run();
    st.reset();
    rows_.erase(row);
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
      auto found = rows_.find(rowid);
      if (found == rows_.end()) continue;
      Candidate c{st.get_double(1), &found->second, rowid};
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
