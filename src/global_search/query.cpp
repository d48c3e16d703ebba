#include "global_search/query.h"

#include <algorithm>
#include <queue>
#include <tuple>
#include <unordered_map>
#include <variant>

#include "global_search/probe.h"
#include "json/record.h"
#include "project/project_files.h"
#include "search/match_query.h"
#include "util/log.h"

namespace mosk::global_search {

namespace {

using records::ProjectStatus;

struct Candidate {
  double score;
  int64_t rowid;
  bool operator<(const Candidate& o) const { return std::tie(score, rowid) < std::tie(o.score, o.rowid); }
};

// An indexed project while its rows are counted and ranked.
struct Indexed {
  bool current = false;
  std::string indexed_at;
  int64_t unread = 0;
  int64_t total = 0;
  std::priority_queue<Candidate> best;  // the worst kept candidate on top
};

// The stored kind: exactly one JSON string naming a kind.
std::optional<records::SearchKind> read_kind(const std::string& text) {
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

std::vector<records::SearchHit> read_hits(db::Connection& store, const std::string& path, Indexed& project) {
  std::vector<Candidate> ranked;
  while (!project.best.empty()) {
    ranked.push_back(project.best.top());
    project.best.pop();
  }
  std::reverse(ranked.begin(), ranked.end());
  std::vector<records::SearchHit> hits;
  auto st = store.prepare("SELECT kind, ref_id, title, context, landing_json FROM search_index WHERE rowid = ?1");
  for (const auto& c : ranked) {
    st.bind(1, c.rowid);
    if (st.step()) {
      const std::string kind_text = st.get_text(0);
      std::string ref_id = st.get_text(1), title = st.get_text(2);
      auto context = st.get_opt_text(3);
      const std::string landing_text = st.get_text(4);
      auto kind = read_kind(kind_text);
      auto landing = read_landing(landing_text);
      if (kind && landing) {
        hits.push_back({*kind, std::move(ref_id), std::move(title), std::move(context), std::move(*landing),
                        std::nullopt});
      } else {
        log_line("global_search", "skipped an unparseable row for " + path);
      }
    }
    st.reset();
  }
  return hits;
}

}  // namespace

records::GlobalSearchResult query_projects(db::Connection& store, const std::vector<ListedProject>& projects,
                                           std::string_view query, const std::optional<OpenProjectStamp>& open) {
  records::GlobalSearchResult result{std::string(query), {}};
  const auto expression = search::build_match_query(query);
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
      row.reset();
      decided.emplace(p.path, records::GlobalStatusNotIndexed{});
      continue;
    }
    Indexed project;
    project.current = row.get_int(0) == static_cast<int64_t>(found.size) && row.get_text(1) == found.mtime;
    if (open && project::same_path(open->path, p.path) && !open->unchanged()) project.current = false;
    project.indexed_at = row.get_text(2);
    project.unread = row.get_int(3);
    row.reset();
    indexed.emplace(p.path, std::move(project));
  }

  if (!indexed.empty()) {
    auto st = store.prepare(
        "SELECT rowid, project_path, bm25(search_index, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 10.0, 1.0) "
        "FROM search_index WHERE search_index MATCH ?1");
    st.bind(1, *expression);
    while (st.step()) {
      if (st.column_type(1) != SQLITE_TEXT) continue;
      auto found = indexed.find(st.get_text(1));
      if (found == indexed.end()) continue;
      Indexed& project = found->second;
      ++project.total;
      Candidate c{st.get_double(2), st.get_int(0)};
      if (project.best.size() < kHitsPerProject) {
        project.best.push(c);
      } else if (c < project.best.top()) {
        project.best.pop();
        project.best.push(c);
      }
    }
    for (const auto& p : projects) {
      auto entry = indexed.find(p.path);
      if (entry == indexed.end() || decided.count(p.path)) continue;
      const std::string& path = p.path;
      Indexed& project = entry->second;
      auto hits = read_hits(store, path, project);
      if (project.current) {
        decided.emplace(path, records::GlobalStatusSearched{std::move(hits), project.total, project.unread});
      } else {
        decided.emplace(path, records::GlobalStatusStale{std::move(hits), project.total, project.indexed_at,
                                                         project.unread});
      }
    }
  }

  for (const auto& p : projects) {
    const ProjectStatus& status = decided.at(p.path);
    if (const auto* searched = std::get_if<records::GlobalStatusSearched>(&status))
      if (searched->hits.empty() && searched->unread_documents == 0) continue;
    result.groups.push_back({p.path, p.project_name, status});
  }
  return result;
}

}  // namespace mosk::global_search
