/*
 * Opens the store of page texts, brings its schema up to date, and reads and writes its document
 * rows. Opening combines the identity in kStore, the embedded schema steps and the shared state.
 * store_document and missing_hashes take no lock and start no transaction themselves; they work on
 * the connection they are handed.
 */
#include "search/pdf_text_cache.h"

#include "db/side_store.h"
#include "util/unicode.h"

// Generated from src/search/pdf_text_cache_schema/*.sql at build time.
const std::vector<std::pair<std::string_view, std::string_view>>& embedded_pdf_text_cache_schema();

namespace mosk::pdf_text_cache {

namespace {
constexpr db::SideStore kStore{kApplicationId, "PDF-text-cache"};
}  // namespace

const std::vector<db::migrations::Step>& schema_steps() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<db::migrations::Step> steps =
      db::script_steps(embedded_pdf_text_cache_schema(), kSchemaVersion);
  return steps;
}

void migrate_to_current(db::Connection& conn, const std::vector<db::migrations::Step>& steps) {
  db::check_and_migrate(conn, kStore, steps);
}

void open_store(state::PdfTextCacheState& state, const std::filesystem::path& config_dir) {
  db::open_side_store_into(state, config_dir / kFileName, kStore, schema_steps(), "pdf_text_cache");
}

void open_at_setup(state::AppStates& states, platform::Shell& shell) {
  open_store(states.pdf_text_cache, shell.config_dir());
}

bool is_open(state::PdfTextCacheState& state) {
  // The lock ends with the return, so the answer is only a snapshot. Work that needs the
  // connection goes through with_cache.
  std::lock_guard lock(state.mutex);
  return state.value.has_value();
}

void store_document(dispatch::Write& w, std::string_view hash, int64_t page_count,
                    const std::vector<records::PdfTextPageInput>& pages) {
  int64_t chars = 0;
  // Pages "på" and "" sum to 2. No pages, or only empty ones, give 0, which search reports as not
  // searchable.
  for (const auto& page : pages) chars += static_cast<int64_t>(char_count(page.text));
  // The document row first: the pages reference it.
  w.conn.execute("DELETE FROM pdf_text_pages WHERE hash = ?1", hash);
  // Updates the row in place when the hash is known. The old pages are already gone, so storing 3
  // pages over 5 leaves none at indexes 3 and 4.
  w.conn.execute(
      "INSERT INTO pdf_text_documents (hash, page_count, char_count, extracted_at) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT (hash) DO UPDATE SET page_count = excluded.page_count, char_count = excluded.char_count, "
      "extracted_at = excluded.extracted_at",
      hash, page_count, chars, w.now());
  auto insert = w.conn.prepare("INSERT INTO pdf_text_pages (hash, page_index, text) VALUES (?1, ?2, ?3)");
  for (const auto& page : pages) {
    insert.bind_all(hash, page.page_index, page.text);
    insert.run();
    insert.reset();
  }
}

std::vector<std::string> missing_hashes(db::Connection& cache, const std::vector<std::string>& hashes) {
  std::vector<std::string> missing;
  auto st = cache.prepare("SELECT 1 FROM pdf_text_documents WHERE hash = ?1");
  for (const auto& hash : hashes) {
    st.bind(1, hash);
    if (!st.step()) missing.push_back(hash);
    // SQLite refuses new bindings on a stepped statement until it is reset, whether or not a row
    // was found.
    st.reset();
  }
  return missing;
}

}  // namespace mosk::pdf_text_cache
