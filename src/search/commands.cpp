/*
 * Answers the search and PDF text cache commands. Each handler decodes the arguments it takes,
 * runs the work through the access helper of the project or the cache, and returns the result as
 * JSON. The table at the end ties command names to handlers, and commands() hands it out.
 */
#include "search/commands.h"

#include <string>
#include <vector>

#include "dispatch/write.h"
#include "json/record.h"
#include "records/arguments.h"
#include "records/search.h"
#include "search/landing.h"
#include "search/pdf_text.h"
#include "search/pdf_text_cache.h"
#include "search/search.h"
#include "state/project_access.h"

namespace mosk::search {

namespace {

using dispatch::Args;
using dispatch::Ctx;

// With the cache when it is open; any failure of that attempt (a closed or
// damaged cache, or anything else) is dropped and the search runs once more
// without it. The project stays locked through both, the cache only through
// the first.
Json search_project(const Args& args, Ctx& ctx) {
  const auto query = args.get<std::string>("query");
  auto result = state::with_project(ctx.states.app, [&](state::OpenProject& project) {
    // Both attempts below use the same kept index, so the second starts from whatever state a
    // failed first one left in it.
    ProjectSearchCache& kept = kept_of(project);
    try {
      return pdf_text_cache::with_cache(ctx.states.pdf_text_cache, [&](db::Connection& cache) {
        return search_kept(kept, project.db, &cache, query);
      });
    } catch (...) {
      return search_kept(kept, project.db, nullptr, query);
    }
  });
  return json::to_value(result);
}

Json search_pdf_backfill_targets(const Args&, Ctx& ctx) {
  auto targets = dispatch::read(ctx, [](db::Connection& c) {
    std::vector<search_pdf_text::PdfBackfillTarget> out;
    // The hash and name are moved out of the returned list, which is dropped after the loop; order
    // and repeats stay as current_permit_attachments gave them.
    for (auto& a : search_pdf_text::current_permit_attachments(c))
      out.push_back({std::move(a.blob_hash), std::move(a.file_name)});
    return out;
  });
  return json::to_value(targets);
}

Json search_landing_exists(const Args& args, Ctx& ctx) {
  const auto landing = args.get<records::Landing>("landing");
  return dispatch::read(ctx, [&](db::Connection& c) { return landing_exists(c, landing); });
}

Json pdf_text_cache_store(const Args& args, Ctx& ctx) {
  const auto hash = args.get<std::string>("hash");
  const auto page_count = args.get<int64_t>("pageCount");
  const auto pages = args.get<std::vector<records::PdfTextPageInput>>("pages");
  // The arguments are all decoded before the write opens, which keeps decoding out of the write.
  // The command itself answers with JSON null.
  pdf_text_cache::write(ctx, [&](dispatch::Write& w) { pdf_text_cache::store_document(w, hash, page_count, pages); });
  return nullptr;
}

Json pdf_text_cache_missing_hashes(const Args& args, Ctx& ctx) {
  const auto hashes = args.get<std::vector<std::string>>("hashes");
  return json::to_value(pdf_text_cache::with_cache(
      ctx.states.pdf_text_cache, [&](db::Connection& cache) { return pdf_text_cache::missing_hashes(cache, hashes); }));
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"search_project", search_project},
    {"search_pdf_backfill_targets", search_pdf_backfill_targets},
    {"search_landing_exists", search_landing_exists},
    {"pdf_text_cache_store", pdf_text_cache_store},
    {"pdf_text_cache_missing_hashes", pdf_text_cache_missing_hashes},
};

}  // namespace

// The span points at a constant array with static storage, so callers may keep it for the life of
// the program.
std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::search
