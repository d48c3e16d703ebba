/*
 * Answers one search over a list of projects. Each distinct path is first probed and either gets
 * its status at once in `decided` or an entry in `indexed`. One cursor over all matching rows then
 * counts them per project and keeps the best in a bounded heap for each. Those heaps become hits
 * and statuses, also put in `decided`, from which the last loop builds the groups in list order.
 */
#include "global_search/query.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <unordered_map>
#include <variant>

#include "global_search/probe.h"
#include "json/record.h"
#include "project_files/project_files.h"
#include "search/match_query.h"
#include "util/files.h"
#include "util/log.h"

namespace mosk::global_search {

namespace {

using records::ProjectStatus;

// One column of a stored row as read, its type checked only when the row is
// among the best: the rows the ranking passes over are never judged.
struct Cell {
  int type = SQLITE_NULL;
  std::string text;
};

Cell cell(const db::Statement& st, int i) {
  Cell c{st.column_type(i), {}};
  if (c.type == SQLITE_TEXT) c.text = st.get_text(i);
  return c;
}

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

// Moves the text out, so a cell can be read once. `column` counts the result columns from 0: kind
// is 3, after rowid, path and score.
std::string required_text(Cell& c, int column) {
  if (c.type != SQLITE_TEXT) throw db::ColumnTypeError(column, "Text", type_name(c.type));
  return std::move(c.text);
}

// A matching row while it is among its project's best: its score, its row
// number (equal scores in row order) and what a hit shows, read from the
// cursor that found it.
struct Candidate {
  // bm25 gives better matches smaller numbers, so less-than means better: -7.2 ranks before -3.1,
  // and on equal scores row 4 before row 9.
  double score;
  int64_t rowid;
  std::array<Cell, 5> columns;  // kind, ref_id, title, context, landing_json
  bool operator<(const Candidate& o) const { return std::tie(score, rowid) < std::tie(o.score, o.rowid); }
};

// An indexed project while its rows are counted and ranked.
struct Indexed {
  bool current = false;
  std::string indexed_at;
  int64_t unread = 0;
  int64_t total = 0;
  std::vector<Candidate> best;  // a max-heap: the worst kept candidate first
};

// The stored kind: exactly one JSON string naming a kind.
std::optional<records::SearchKind> read_kind(const std::string& text) {
  // Text that does not begin with a quote is turned away here, so an object or a number cannot
  // pass as a kind, whatever the reader accepts.
  const size_t first = text.find_first_not_of(" \t\n\r");
  if (first == std::string::npos || text[first] != '"') return std::nullopt;
  try {
    return json::read_text<records::SearchKind>(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<records::Landing> read_landing(const std::string& text) {
  try {
    return json::read_text<records::Landing>(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<records::SearchHit> take_hits(const std::string& path, Indexed& project) {
  std::vector<Candidate> ranked = std::move(project.best);
  std::sort_heap(ranked.begin(), ranked.end());  // best first
  std::vector<records::SearchHit> hits;
  for (auto& c : ranked) {
    auto& [kind_cell, ref_cell, title_cell, context_cell, landing_cell] = c.columns;
    // A wrong column type throws out of the whole query, while text that does not parse costs only
    // its own row.
    const std::string kind_text = required_text(kind_cell, 3);
    std::string ref_id = required_text(ref_cell, 4), title = required_text(title_cell, 5);
    std::optional<std::string> context;
    if (context_cell.type != SQLITE_NULL) context = required_text(context_cell, 6);
    const std::string landing_text = required_text(landing_cell, 7);
    auto kind = read_kind(kind_text);
    auto landing = read_landing(landing_text);
    if (kind && landing) {
      hits.push_back({*kind, std::move(ref_id), std::move(title), std::move(context), std::move(*landing),
                      std::nullopt});
    } else {
      log_line("global_search", "skipped an unparseable row for " + path);
    }
  }
  return hits;
}

}  // namespace

records::GlobalSearchResult query_projects(db::Connection& store, const std::vector<ListedProject>& projects,
                                           std::string_view query, const std::optional<OpenProjectStamp>& open) {
  records::GlobalSearchResult result{std::string(query), {}};
  const auto expression = search::build_match_query(query);
  // A query that yields no match expression ends with no groups, before any path is probed.
  if (!expression) return result;

  // Each path once: its status, or its bookkeeping while its rows are read.
  std::unordered_map<std::string, ProjectStatus> decided;
  std::unordered_map<std::string, Indexed> indexed;
  auto row = store.prepare(
      "SELECT file_size, file_mtime, indexed_at, unread_pdf_count FROM indexed_projects WHERE path = ?1");
  for (const auto& p : projects) {
    if (decided.count(p.path) || indexed.count(p.path)) continue;
    const ProjectFileProbe probe = probe_file(p.path);
    if (std::holds_alternative<ProbeGone>(probe)) {
      decided.emplace(p.path, records::GlobalStatusUnreachable{records::UnreachableReason::Gone});
      continue;
    }
    if (std::holds_alternative<ProbeDriveUnreachable>(probe)) {
      decided.emplace(p.path, records::GlobalStatusUnreachable{records::UnreachableReason::DriveUnreachable});
      continue;
    }
    const auto& found = std::get<ProbeFound>(probe);
    row.bind(1, p.path);
    if (!row.step()) {
      // The statement serves all paths, and SQLite refuses a new binding until a stepped statement
      // is reset, so both ways out reset it.
      row.reset();
      decided.emplace(p.path, records::GlobalStatusNotIndexed{});
      continue;
    }
    Indexed project;
    project.current = row.get_int(0) == static_cast<int64_t>(found.size) && row.get_text(1) == found.mtime;
    // The stamp can only take `current` away: 7 changes against 5 at the last indexing make the
    // project stale even when size and time agree.
    if (open && same_path(open->path, p.path) && !open->unchanged()) project.current = false;
    project.indexed_at = row.get_text(2);
    project.unread = row.get_int(3);
    row.reset();
    indexed.emplace(p.path, std::move(project));
  }

  if (!indexed.empty()) {
    // There is no ORDER BY or LIMIT, because the limit holds per project and the heaps below do
    // the ranking.
    auto st = store.prepare(
        "SELECT rowid, project_path, bm25(search_index, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 10.0, 1.0), kind, ref_id, "
        "title, context, landing_json FROM search_index WHERE search_index MATCH ?1");
    st.bind(1, *expression);
    while (st.step()) {
      if (st.column_type(1) != SQLITE_TEXT) continue;
      auto found = indexed.find(st.get_text(1));
      if (found == indexed.end()) continue;
      Indexed& project = found->second;
      // Counted before the heap decides, so 50 matching rows give a total of 50 with at most 20
      // hits.
      ++project.total;
      Candidate c{st.get_double(2), st.get_int(0), {}};
      auto& best = project.best;
      const bool room = best.size() < kHitsPerProject;
      // The front is the worst row kept. In a full heap whose front scores -3.1, a row at -2.0 is
      // passed over before its cells are read, and one at -4.0 replaces the front.
      if (!room && !(c < best.front())) continue;
      for (int i = 0; i < 5; ++i) c.columns[static_cast<size_t>(i)] = cell(st, 3 + i);
      if (!room) {
        std::pop_heap(best.begin(), best.end());
        best.pop_back();
      }
      best.push_back(std::move(c));
      std::push_heap(best.begin(), best.end());
    }
    for (const auto& p : projects) {
      auto entry = indexed.find(p.path);
      // take_hits empties the heap, so a path listed twice is taken on its first turn only.
      if (entry == indexed.end() || decided.count(p.path)) continue;
      const std::string& path = p.path;
      Indexed& project = entry->second;
      auto hits = take_hits(path, project);
      if (project.current) {
        decided.emplace(path, records::GlobalStatusSearched{std::move(hits), project.total, project.unread});
      } else {
        decided.emplace(path, records::GlobalStatusStale{std::move(hits), project.total, project.indexed_at,
                                                         project.unread});
      }
    }
  }

  for (const auto& p : projects) {
    // at() finds every path, since each was decided by its probe or lookup, or else through
    // `indexed` above. A path listed twice gives the same status twice.
    const ProjectStatus& status = decided.at(p.path);
    // Stale, not indexed and unreachable projects stay in the answer even without hits.
    if (const auto* searched = std::get_if<records::GlobalStatusSearched>(&status))
      if (searched->hits.empty() && searched->unread_documents == 0) continue;
    result.groups.push_back({p.path, p.project_name, status});
  }
  return result;
}

}  // namespace mosk::global_search
