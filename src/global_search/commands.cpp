#include "global_search/commands.h"

#include <optional>
#include <string>
#include <vector>

#include "global_search/probe.h"
#include "global_search/query.h"
#include "global_search/reindex.h"
#include "global_search/store.h"
#include "json/record.h"
#include "project_files/project_files.h"
#include "recent/store.h"
#include "search/pdf_text_cache.h"
#include "search/search.h"
#include "state/project_access.h"
#include "util/files.h"

namespace mosk::global_search {

namespace {

using dispatch::Args;
using dispatch::Ctx;

// Re-indexes with the PDF text cache when it is open (its lock taken before
// the store's), else without it.
void reindex(Ctx& ctx, db::Connection& project, const std::string& path, const std::string& name,
             const ProbeFound& probe) {
  auto run = [&](db::Connection* cache) {
    global_search::write(ctx, [&](dispatch::Write& w) { reindex_project(w, project, cache, path, name, probe); });
  };
  if (pdf_text_cache::is_open(ctx.states.pdf_text_cache)) {
    pdf_text_cache::with_cache(ctx.states.pdf_text_cache, [&](db::Connection& cache) { run(&cache); });
  } else {
    run(nullptr);
  }
}

bool current_in_store(Ctx& ctx, const std::string& path, const ProbeFound& probe) {
  return with_store(ctx.states.global_search, [&](db::Connection& store) { return is_current(store, path, probe); });
}

// The project open in this program holds its file locked, so it is read
// through its own connection, under its lock (taken before the cache's and
// the store's, as every command takes them), and judged by its change count
// as well as by the file: its unsaved edits sit in the write-ahead log.
std::optional<bool> reindex_open_project(Ctx& ctx, const std::string& path, const std::string& name,
                                         const ProbeFound& probe) {
  std::lock_guard lock(ctx.states.app.mutex);
  auto& open = ctx.states.app.value;
  if (!open || !same_path(open->path, path)) return std::nullopt;
  auto& kept = search::kept_of(*open);
  const int64_t edits = search::project_edits(*open);
  if (edits == kept.globally_indexed_at.value_or(0) && current_in_store(ctx, path, probe)) return false;
  reindex(ctx, open->db, path, name, probe);
  kept.globally_indexed_at = edits;  // the reading changed nothing
  return true;
}

Json global_search_reindex_if_stale(const Args& args, Ctx& ctx) {
  const std::string path = args.get_path("path").text();
  const auto name = args.get<std::string>("projectName");
  const ProjectFileProbe probe = probe_file(path);
  const auto* found = std::get_if<ProbeFound>(&probe);
  if (!found) return false;
  if (auto done = reindex_open_project(ctx, path, name, *found)) return *done;
  if (current_in_store(ctx, path, *found)) return false;
  auto project = db::Connection::open(path, db::Connection::Mode::ReadOnly);
  project.set_busy_timeout(5000);
  reindex(ctx, project, path, name, *found);
  return true;
}

Json global_search_query(const Args& args, Ctx& ctx) {
  const auto query = args.get<std::string>("query");
  std::vector<ListedProject> projects;
  for (auto& entry : recent::list_entries(ctx.shell.config_dir()))
    projects.push_back({std::move(entry.path), std::move(entry.project_name)});
  // The open project's stamp, read before the store is locked (never both).
  std::optional<OpenProjectStamp> open;
  {
    std::lock_guard lock(ctx.states.app.mutex);
    if (auto& p = ctx.states.app.value) {
      const auto& kept = p->search;
      open = OpenProjectStamp{p->path, search::project_edits(*p),
                              kept ? kept->globally_indexed_at : std::nullopt};
    }
  }
  auto result = with_store(ctx.states.global_search,
                           [&](db::Connection& store) { return query_projects(store, projects, query, open); });
  return json::to_value(result);
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"global_search_reindex_if_stale", global_search_reindex_if_stale},
    {"global_search_query", global_search_query},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::global_search
