#pragma once
// The PDF text cache: the machine-wide SQLite file "pdf_text_cache.db" in the
// configuration folder that keeps the page texts the interface extracted from
// attached PDF files, keyed by the file's content hash. A changed file is a
// new hash, so an entry never goes stale and is never removed.
//
// The file carries "MOSP" in its application_id and its schema version (0 to
// 1) in user_version. Per hash: no `pdf_text_documents` row means not read
// yet; a row with char_count 0 means read and without text; any other count
// means the pages with text are in `pdf_text_pages`.
//
// It is opened once at start-up into PdfTextCacheState and stays open until
// the process ends; when opening fails the program runs without it, its
// commands answer PdfTextCacheUnavailable "the PDF text cache is not open",
// and search treats every attachment as not read yet.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/migrations/migrations.h"
#include "db/sqlite.h"
#include "dispatch/write.h"
#include "error/app_error.h"
#include "platform/shell.h"
#include "records/arguments.h"
#include "state/states.h"

namespace mosk::pdf_text_cache {

// "MOSP" read as a big-endian 32-bit integer.
inline constexpr int32_t kApplicationId = 0x4D4F5350;
inline constexpr int kSchemaVersion = 1;
inline constexpr std::string_view kFileName = "pdf_text_cache.db";

const std::vector<db::migrations::Step>& schema_steps();

// The identity check and the schema steps (db::check_and_migrate): a foreign
// id, a newer or a negative version is refused with AppError Invalid before
// anything is written. `steps` is replaceable so tests can inject a failure.
void migrate_to_current(db::Connection& conn, const std::vector<db::migrations::Step>& steps = schema_steps());

// Opens "<config_dir>/pdf_text_cache.db" into the state unless it already
// holds a connection. Logs "[pdf_text_cache] opened PATH (N bytes)". Throws
// AppError (Io, Sqlite, Invalid); the state then stays empty.
void open_store(state::PdfTextCacheState& state, const std::filesystem::path& config_dir);
// The setup step: open_store in the shell's configuration folder.
void open_at_setup(state::AppStates& states, platform::Shell& shell);

// Whether the cache holds a connection; locks only to look.
bool is_open(state::PdfTextCacheState& state);

// work(Connection&) under the cache's lock; PdfTextCacheUnavailable, with
// nothing run, when the cache is not open.
template <class F>
auto with_cache(state::PdfTextCacheState& state, F&& work) -> decltype(work(std::declval<db::Connection&>())) {
  return state::with_slot(state, [] { return AppError::pdf_text_cache_unavailable(); }, std::forward<F>(work));
}

// The write path on the cache (dispatch::write_on_store).
template <class Body>
auto write(dispatch::Ctx& ctx, Body&& body) {
  return dispatch::write_on_store(ctx, ctx.states.pdf_text_cache,
                                  [] { return AppError::pdf_text_cache_unavailable(); }, std::forward<Body>(body));
}

// Replaces what the cache holds for `hash` by these pages (stored as sent, in
// the order received) and the document row (page_count as sent, char_count
// the pages' Unicode scalar values, extracted_at the write's time), inside
// the write's transaction. Two pages with one index fail the primary key
// (db::SqliteError) and the write rolls back whole.
void store_document(dispatch::Write& w, std::string_view hash, int64_t page_count,
                    const std::vector<records::PdfTextPageInput>& pages);

// The hashes without a document row, in input order, repeats kept.
std::vector<std::string> missing_hashes(db::Connection& cache, const std::vector<std::string>& hashes);

// A number that moves whenever the cache's content may have changed since it
// was last read: the connection's change count. Search keeps it beside what
// it read from the cache.
inline int64_t generation(db::Connection& cache) { return cache.total_changes64(); }

}  // namespace mosk::pdf_text_cache
