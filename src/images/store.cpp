/*
 * Keeps pictures and their cutouts as rows of one `images` table, told apart by `kind`; a cutout
 * names its original in `parent_hash`. Inserts leave a conflicting row as it is and report whether
 * one was added. The user's choice lives on the original's row as a preference, a forced flag and
 * a skip reason. effective_render_preference folds the first two into one word, and the functions
 * that show, describe or request a cutout all start from its answer.
 */
#include "images/store.h"

#include <limits>

#include "state/project_access.h"

namespace mosk::images {

namespace {

uint32_t get_u32(const db::Statement& st, int column, const char* name) {
  int64_t v = st.get_int(column);
  // SQLite integers are signed 64-bit, so the cast alone would wrap: 4294967296 would become 0 and
  // -1 would become 4294967295.
  if (v < 0 || v > int64_t{std::numeric_limits<uint32_t>::max()})
    throw db::SqliteError(SQLITE_RANGE, SQLITE_RANGE,
                          "images." + std::string(name) + " out of range: " + std::to_string(v));
  return uint32_t(v);
}

// The row the query (one bound key) finds, read as a StoredImage.
std::optional<StoredImage> stored_image(db::Connection& conn, std::string_view query, std::string_view hash) {
  // Columns are read by position, so the query must select hash, mime, bytes, width, height in
  // that order.
  auto st = conn.prepare(query);
  st.bind(1, hash);
  if (!st.step()) return std::nullopt;
  StoredImage out;
  out.hash = st.get_text(0);
  out.mime = st.get_text(1);
  out.bytes = st.get_blob(2);
  out.width = get_u32(st, 3, "width");
  out.height = get_u32(st, 4, "height");
  return out;
}

// A blob from this size is written through a page cache of 256 KiB, not the
// connection's tens of MB.
constexpr size_t kLargeBytes = size_t{16} << 20;
constexpr int64_t kLargeBytesCacheKib = 256;

}  // namespace

bool insert_image(db::Connection& conn, const NewImage& image) {
  auto st = conn.prepare(
      "INSERT OR IGNORE INTO images (hash, mime, bytes, width, height, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  // The bytes (a drawing file may be hundreds of MB) are read where they
  // lie: SQLite's record of the row, which it holds whole while it writes
  // the row, is the one copy made of them. The pages of a large one pass
  // through the cache once and need not fill it beside the record.
  st.bind(1, image.hash).bind(2, image.mime).bind_blob_in_place(3, image.bytes);
  st.bind(4, int64_t{image.width}).bind(5, int64_t{image.height}).bind(6, image.created_at);
  // Declared outside the `if` so that it still exists while run() writes the row. A blob of
  // exactly 16 MiB already takes this path.
  std::optional<db::SmallCache> small;
  if (image.bytes.size() >= kLargeBytes) small.emplace(conn, kLargeBytesCacheKib);
  return st.run() > 0;
}

bool with_conn_image_insert(state::AppState& state, const NewImage& image) {
  return state::with_conn(state, [&](db::Connection& conn) { return insert_image(conn, image); });
}

// The mime type is fixed in the SQL; `png.mime` is not read.
bool insert_cutout(db::Connection& conn, const NewImage& png, std::string_view parent_hash,
                   std::string_view method) {
  auto st = conn.prepare(
      "INSERT OR IGNORE INTO images (hash, mime, bytes, width, height, created_at, kind, parent_hash, "
      "cutout_method) VALUES (?1, 'image/png', ?2, ?3, ?4, ?5, 'cutout', ?6, ?7)");
  st.bind(1, png.hash).bind_blob(2, png.bytes).bind(3, int64_t{png.width}).bind(4, int64_t{png.height});
  st.bind(5, png.created_at).bind(6, parent_hash).bind(7, method);
  return st.run() > 0;
}

// Counts rows of either kind, so the hash of a cutout is found too.
bool image_exists(db::Connection& conn, std::string_view hash) {
  return conn.query_int("SELECT COUNT(*) FROM images WHERE hash = ?1", hash) > 0;
}

std::optional<StoredImage> image_get(db::Connection& conn, std::string_view hash) {
  return stored_image(conn, "SELECT hash, mime, bytes, width, height FROM images WHERE hash = ?1", hash);
}

std::optional<StoredImage> original_get(db::Connection& conn, std::string_view hash) {
  return stored_image(
      conn, "SELECT hash, mime, bytes, width, height FROM images WHERE hash = ?1 AND kind = 'original'", hash);
}

// Reads the blob alone, so the range check on width and height does not apply here.
std::optional<std::vector<uint8_t>> original_bytes(db::Connection& conn, std::string_view hash) {
  auto st = conn.prepare("SELECT bytes FROM images WHERE hash = ?1 AND kind = 'original'");
  st.bind(1, hash);
  if (!st.step()) return std::nullopt;
  return st.get_blob(0);
}

// An unknown hash reads as "auto" with no skip reason, not as an error.
RenderPreference effective_render_preference(db::Connection& conn, std::string_view hash) {
  auto st = conn.prepare("SELECT render_preference, cutout_forced, cutout_skip_reason FROM images WHERE hash = ?1");
  st.bind(1, hash);
  if (!st.step()) return {"auto", std::nullopt};
  RenderPreference out;
  // A stored "original" wins over the forced flag; any other stored text without the flag counts
  // as "auto".
  if (st.get_text(0) == "original") out.preference = "original";
  else if (st.get_int(1) == 1) out.preference = "cutout";
  else out.preference = "auto";
  out.skip_reason = st.get_opt_text(2);
  return out;
}

// "cutout" is stored as "auto" plus the forced flag, and effective_render_preference turns that
// pair back into "cutout". False means an unknown word; true does not tell whether a row matched.
bool set_render_preference(db::Connection& conn, std::string_view hash, std::string_view preference) {
  const char* stored;
  int forced;
  if (preference == "auto") stored = "auto", forced = 0;
  else if (preference == "original") stored = "original", forced = 0;
  else if (preference == "cutout") stored = "auto", forced = 1;
  else return false;
  // Forcing also clears the skip reason, because should_request_cutout refuses while one is set,
  // even for a forced picture.
  conn.execute(
      "UPDATE images SET render_preference = ?1, cutout_forced = ?2, "
      "cutout_skip_reason = CASE WHEN ?2 = 1 THEN NULL ELSE cutout_skip_reason END "
      "WHERE hash = ?3 AND kind = 'original'",
      stored, forced, hash);
  return true;
}

int64_t cutout_count(db::Connection& conn, std::string_view parent_hash) {
  return conn.query_int("SELECT COUNT(*) FROM images WHERE parent_hash = ?1 AND kind = 'cutout'", parent_hash);
}

std::optional<images::CutoutRef> cutout_for(db::Connection& conn, std::string_view hash) {
  RenderPreference p = effective_render_preference(conn, hash);
  // The same rule as shows_cutout, so the two must change together; that a cutout exists is
  // settled by the query below.
  bool show = p.preference == "cutout" || (p.preference == "auto" && !p.skip_reason);
  if (!show) return std::nullopt;
  // A "cloud-" method ranks first whatever its age: one created at 100 beats another method's at
  // 200. Within a rank the newest wins.
  auto st = conn.prepare(
      "SELECT hash, cutout_method FROM images WHERE parent_hash = ?1 AND kind = 'cutout' "
      "ORDER BY CASE WHEN cutout_method LIKE 'cloud-%' THEN 0 ELSE 1 END, created_at DESC LIMIT 1");
  st.bind(1, hash);
  if (!st.step()) return std::nullopt;
  return images::CutoutRef{st.get_text(0), st.get_text(1)};
}

images::ImageRenderInfo render_info(db::Connection& conn, std::string_view hash) {
  RenderPreference p = effective_render_preference(conn, hash);
  images::ImageRenderInfo out;
  out.has_cutout = cutout_count(conn, hash) > 0;
  // Must come before the moves below, which empty `p`.
  out.shows_cutout = shows_cutout(out.has_cutout, p.preference, p.skip_reason);
  out.preference = std::move(p.preference);
  out.skip_reason = std::move(p.skip_reason);
  return out;
}

// `auto_cutout` lets "auto" and "original" pictures through as well; without it only a forced one
// qualifies.
bool should_request_cutout(db::Connection& conn, std::string_view hash, bool auto_cutout) {
  if (conn.query_int("SELECT COUNT(*) FROM images WHERE hash = ?1 AND kind = 'original'", hash) == 0) return false;
  if (cutout_count(conn, hash) > 0) return false;
  RenderPreference p = effective_render_preference(conn, hash);
  if (p.skip_reason) return false;
  return auto_cutout || p.preference == "cutout";
}

// Leaves the forced flag alone: a forced picture still shows a cutout it has, but no new one is
// requested.
void set_skip_reason(db::Connection& conn, std::string_view hash, std::string_view reason) {
  conn.execute("UPDATE images SET cutout_skip_reason = ?1 WHERE hash = ?2 AND kind = 'original'", reason, hash);
}

// An explicit choice outranks the skip reason, which decides only under "auto".
bool shows_cutout(bool has_cutout, std::string_view preference, const std::optional<std::string>& skip_reason) {
  if (!has_cutout) return false;
  if (preference == "cutout") return true;
  if (preference == "original") return false;
  return !skip_reason.has_value();
}

}  // namespace mosk::images

MOSK_JSON_RECORD_INSTANCE(mosk::images::ImageRenderInfo)
MOSK_JSON_RECORD_INSTANCE(mosk::images::CutoutRef)
