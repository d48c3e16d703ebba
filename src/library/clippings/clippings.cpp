/*
 * Stores pins and follows each from capture until it is consumed or dismissed. Both insert
 * functions go through insert_row; awaiting_image then offers pins that lack a main image, and
 * each attempt ends in set_image_hash or record_image_failure. Gallery rows come from
 * attach_image, directly or through download_gallery, and set_images edits them together with the
 * pin. consume returns the cloud clip id that cleanup_server_clip needs. The one piece of state
 * held in memory is the session source, guarded by a mutex.
 */
#include "library/clippings/clippings.h"

#include <algorithm>
#include <mutex>

#include "error/app_error.h"
#include "json/record.h"
#include "library/clippings/images.h"
#include "library/user_library.h"
#include "util/ids.h"
#include "util/log.h"

namespace mosk::library::clippings {

namespace {

using dispatch::Write;

constexpr std::string_view kNotObject = "clip data must be a JSON object";
// The order must match the indexes in pin_from_row, and the trailing space lets a WHERE clause be
// appended directly.
constexpr std::string_view kPinColumns =
    "SELECT id, kind, url, title, image_url, image_hash, data, consumed_at, created_at, updated_at FROM pins ";

records::Pin pin_from_row(const db::Statement& st) {
  return {st.get_text(0),     st.get_text(1),     st.get_opt_text(2), st.get_opt_text(3), st.get_opt_text(4),
          st.get_opt_text(5), st.get_text(6),     st.get_opt_text(7), st.get_text(8),     st.get_text(9)};
}

// Refuses a value that does not fit instead of letting the cast change it: 4294967296 would
// otherwise become 0.
int32_t int32_column(const db::Statement& st, int i) {
  const int64_t v = st.get_int(i);
  if (v < INT32_MIN || v > INT32_MAX) throw AppError::invalid("gallery value out of range: " + std::to_string(v));
  return static_cast<int32_t>(v);
}

records::PinImage image_from_row(const db::Statement& st) {
  return {st.get_text(0), st.get_text(1), int32_column(st, 2), st.get_opt_text(3), st.get_text(4),
          int32_column(st, 5)};
}

std::string compact(const Json& data) { return dispatch::compact_json(data); }

}  // namespace

std::string new_clipping_id() {
  std::string id = "pin_";
  for (char ch : new_uuid())
    if (ch != '-') id += ch;
  return id;
}

// Text that does not parse and JSON of another type, such as "[1]", both fall through to the one
// throw at the end, so the caller sees the same message.
Json require_data_object(std::string_view data) {
  try {
    Json value = json::parse(data);
    if (value.is_object()) return value;
  } catch (const std::exception&) {
  }
  throw AppError::invalid(std::string(kNotObject));
}

// None and an empty list mean different things to set_images: none leaves the gallery rows alone,
// while an empty list removes every row that has a source. Members that are not strings are
// skipped.
std::optional<std::vector<std::string>> keep_list(const Json& data) {
  auto it = data.find("images");
  if (it == data.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> keep;
  for (const Json& e : *it)
    if (e.is_string()) keep.push_back(e.get<std::string>());
  return keep;
}

// ---- store steps -----------------------------------------------------------------

std::vector<records::Pin> list_open(db::Connection& c) {
  return db::query_rows(
      c, std::string(kPinColumns) + "WHERE consumed_at IS NULL AND dismissed_at IS NULL ORDER BY created_at DESC",
      pin_from_row);
}

std::vector<records::PinImage> list_gallery(db::Connection& c, std::string_view pin_id) {
  return db::query_rows(c,
                        "SELECT pin_id, hash, position, source_url, downloaded_at, retry_count FROM pin_images "
                        "WHERE pin_id = ?1 ORDER BY position ASC",
                        image_from_row, pin_id);
}

// Matches on id alone, so a consumed or dismissed pin is changed too.
int64_t update(Write& w, std::string_view pin_id, const std::optional<std::string>& title, std::string_view data) {
  return w.conn.execute("UPDATE pins SET title = ?1, data = ?2, updated_at = ?3 WHERE id = ?4", title, data,
                        w.now(), pin_id);
}

// The order matters: rows are removed first, so an image dropped by the keep list can no longer be
// found as the main image below.
void set_images(Write& w, std::string_view pin_id, const std::optional<std::string>& image_url,
                const std::optional<std::vector<std::string>>& keep, std::string_view data) {
  auto& c = w.conn;
  if (keep) {
    auto rows = db::query_rows(
        c, "SELECT hash, source_url FROM pin_images WHERE pin_id = ?1",
        [](const db::Statement& st) { return std::pair(st.get_text(0), st.get_opt_text(1)); }, pin_id);
    // Rows without a source address stay, because the keep list holds only addresses and could not
    // name them.
    for (const auto& [hash, source] : rows)
      if (source && std::find(keep->begin(), keep->end(), *source) == keep->end())
        c.execute("DELETE FROM pin_images WHERE pin_id = ?1 AND hash = ?2", pin_id, hash);
  }
  // Stays empty when there is no address or no gallery row has it. The pin then loses its
  // image_hash, and if it is open and has an address, awaiting_image offers it for download again.
  std::optional<std::string> hash;
  if (image_url)
    hash = c.query_opt_text("SELECT hash FROM pin_images WHERE pin_id = ?1 AND source_url = ?2", pin_id, *image_url);
  if (hash) {
    const int64_t position =
        c.query_int("SELECT position FROM pin_images WHERE pin_id = ?1 AND hash = ?2", pin_id, *hash);
    // Must run before the chosen row is set to 0, or that row would be shifted as well. For A, B,
    // C at 0, 1, 2 with C chosen, A and B move to 1 and 2, then C takes 0.
    c.execute("UPDATE pin_images SET position = position + 1 WHERE pin_id = ?1 AND position < ?2", pin_id, position);
    c.execute("UPDATE pin_images SET position = 0 WHERE pin_id = ?1 AND hash = ?2", pin_id, *hash);
  }
  c.execute(
      "UPDATE pins SET image_url = ?1, image_hash = ?2, image_download_failed = 0, image_retry_count = 0, "
      "data = ?3, updated_at = ?4 WHERE id = ?5",
      image_url, hash, data, w.now(), pin_id);
}

// The clip id is read in a step of its own, so a failure there cannot stop the pin from being
// marked.
std::optional<std::string> consume(Write& w, std::string_view pin_id) {
  std::optional<std::string> cloud_id;
  try {
    cloud_id = w.conn.query_opt_text("SELECT cloud_clip_id FROM pins WHERE id = ?1", pin_id);
  } catch (const db::SqliteError&) {
    // An unreadable clip id counts as a local capture: the pin is still consumed.
  }
  w.conn.execute("UPDATE pins SET consumed_at = ?1, updated_at = ?1 WHERE id = ?2", w.now(), pin_id);
  return cloud_id;
}

int64_t dismiss(Write& w, std::string_view pin_id) {
  return w.conn.execute("UPDATE pins SET dismissed_at = ?1, updated_at = ?1 WHERE id = ?2", w.now(), pin_id);
}

// A pin leaves this list once it has a hash, once record_image_failure sets its failed flag, or
// once it is consumed or dismissed.
std::vector<std::pair<std::string, std::string>> awaiting_image(db::Connection& c) {
  return db::query_rows(
      c,
      "SELECT id, image_url FROM pins WHERE image_hash IS NULL AND image_url IS NOT NULL "
      "AND image_download_failed = 0 AND dismissed_at IS NULL AND consumed_at IS NULL "
      "ORDER BY created_at DESC LIMIT ?1",
      [](const db::Statement& st) { return std::pair(st.get_text(0), st.get_text(1)); }, kAwaitingLimit);
}

// Lets a caller check, after a download made without the lock, that the pin still wants that
// image.
bool image_url_is(db::Connection& c, std::string_view pin_id, std::string_view url) {
  auto current = c.query_opt_text("SELECT image_url FROM pins WHERE id = ?1", pin_id);
  if (!current) throw AppError::invalid("pin has no image address: " + std::string(pin_id));
  return *current == url;
}

// ---- operations --------------------------------------------------------------------

namespace {

// One new pin; a local capture has no cloud clip id.
std::string insert_row(state::LibraryState& state, const std::optional<std::string>& cloud_clip_id,
                       std::string_view kind, const std::optional<std::string>& url,
                       const std::optional<std::string>& title, const std::optional<std::string>& image_url,
                       const Json& data, const Clock& clock) {
  // The id and the compact text are made before the store is entered, so the locked step holds
  // just the insert.
  const std::string id = new_clipping_id();
  const std::string text = compact(data);
  change_library_or_inbox(state, clock(), [&](Write& w) {
    w.conn.execute(
        "INSERT INTO pins (id, cloud_clip_id, kind, url, title, image_url, data, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)",
        id, cloud_clip_id, kind, url, title, image_url, text, w.now());
  });
  return id;
}

}  // namespace

std::string insert_capture(state::LibraryState& state, std::string_view kind, const std::optional<std::string>& url,
                           const std::optional<std::string>& title, const std::optional<std::string>& image_url,
                           const Json& data, const Clock& clock) {
  // The comparison is exact, so "Product" is refused, and it comes before anything is stored.
  if (kind != "product" && kind != "image" && kind != "link")
    throw AppError::invalid("unknown pin kind: " + std::string(kind));
  return insert_row(state, std::nullopt, kind, url, title, image_url, data, clock);
}

// The stored clip id is what exists_for_cloud_clip later searches for and what consume hands back.
std::string insert_cloud_clip(state::LibraryState& state, std::string_view cloud_clip_id,
                              const std::optional<std::string>& url, const std::optional<std::string>& title,
                              const std::optional<std::string>& image_url, const Json& data, const Clock& clock) {
  return insert_row(state, std::string(cloud_clip_id), "product", url, title, image_url, data, clock);
}

int64_t attach_image(state::LibraryState& state, std::string_view pin_id, std::string_view hash, int32_t position,
                     const std::optional<std::string>& source_url, const Clock& clock) {
  return change_library_or_inbox(state, clock(), [&](Write& w) {
    // OR IGNORE turns a uniqueness conflict into 0 changed rows instead of an exception.
    return w.conn.execute(
        "INSERT OR IGNORE INTO pin_images (pin_id, hash, position, source_url, downloaded_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        pin_id, hash, position, source_url, w.now());
  });
}

int64_t download_gallery(state::LibraryState& state, std::string_view pin_id, const std::vector<std::string>& urls,
                         int32_t start, const Clock& clock) {
  // A start of 3 leaves 9 places, so of 20 addresses the first 9 are tried, for positions 3 to 11.
  // A start of 12 or more leaves none.
  const int64_t free = start > kGallerySize ? 0 : kGallerySize - std::max(start, 0);
  int64_t attached = 0;
  // Positions follow the index in urls, not the number attached: from start 1, if the second of
  // three fails, the others land at 1 and 3.
  for (int64_t k = 0; k < free && k < static_cast<int64_t>(urls.size()); ++k) {
    const std::string& url = urls[k];
    std::optional<std::string> hash;
    try {
      // An exception and an empty result are logged differently, but both skip just this address
      // and the loop goes on.
      hash = download_to_library(state, url, clock);
    } catch (const std::exception& e) {
      log_line("clip-poller", "gallery library error for " + url + ": " + message_of(e));
      continue;
    }
    if (!hash) {
      log_line("clip-poller", "gallery download failed for " + url + " \u2014 skipping");
      continue;
    }
    try {
      attach_image(state, pin_id, *hash, static_cast<int32_t>(start + k), url, clock);
      ++attached;
    } catch (const std::exception& e) {
      log_line("clip-poller", "pin_images attach failed for " + std::string(pin_id) + "/" + *hash + ": " +
                                  message_of(e));
    }
  }
  return attached;
}

void emit_clips_status(platform::Shell& shell, std::string_view kind, std::string_view message) {
  log_line("clips:status", std::string(kind) + ": " + std::string(message));
  try {
    shell.emit("clips:status", Json{{"kind", std::string(kind)}, {"message", std::string(message)}});
  } catch (const std::exception&) {
    // a window that cannot be reached misses the status; the log has it
  }
}

namespace {

std::mutex& clip_session_mutex() {
  static std::mutex m;
  return m;
}
// Returns a reference, so the lock has to last for as long as the reference is used, not just for
// the call.
ClipSessionSource& clip_session_source() {  // REQUIRES: clip_session_mutex()
  static ClipSessionSource source;
  return source;
}

}  // namespace

// Replaces the source installed before; an empty function makes cleanup_server_clip return without
// a request.
void install_clip_session(ClipSessionSource source) {
  std::lock_guard lock(clip_session_mutex());
  clip_session_source() = std::move(source);
}

void cleanup_server_clip(platform::Shell& shell, std::string_view cloud_clip_id) {
  ClipSessionSource source;
  {
    // Copies the source under the lock and calls it after release, so a slow request does not hold
    // the mutex and the source may itself call install_clip_session without deadlock.
    std::lock_guard lock(clip_session_mutex());
    source = clip_session_source();
  }
  if (!source) return;  // as while nobody is signed in
  auto done = clip_cloud::delete_capture_row(source(shell), cloud_clip_id);
  // Success and "signed_out" both end silently; any other error becomes the warning below. Nothing
  // is retried here.
  if (done || done.error() == "signed_out") return;
  emit_clips_status(shell, "warning",
                    "Clip removed locally; server cleanup will retry on next sync (" + done.error() + ").");
}

bool exists_for_cloud_clip(state::LibraryState& state, std::string_view cloud_clip_id) {
  return with_user_library(state, [&](db::Connection& c) {
    // Consumed and dismissed pins count too, so a clip that was already used or dismissed is still
    // reported as present.
    return c.query_int("SELECT COUNT(*) FROM pins WHERE cloud_clip_id = ?1", cloud_clip_id) > 0;
  });
}

// Takes the hash before the pin id, the reverse of attach_image. Both are string views, so swapped
// arguments would compile and match no pin.
void set_image_hash(state::LibraryState& state, std::string_view hash, std::string_view pin_id, const Clock& clock) {
  change_library_or_inbox(state, clock(), [&](dispatch::Write& w) {
    w.conn.execute(
        "UPDATE pins SET image_hash = ?1, image_download_failed = 0, image_retry_count = 0, updated_at = ?2 "
        "WHERE id = ?3",
        hash, w.now(), pin_id);
  });
}

void record_image_failure(state::LibraryState& state, std::string_view pin_id, const Clock& clock) {
  change_library_or_inbox(state, clock(), [&](dispatch::Write& w) {
    // SQL evaluates the right-hand sides against the old row, so the CASE adds 1 itself. An old
    // count of 3 becomes 4 and leaves the flag as it was; 4 becomes 5, reaches kHeroRetryLimit and
    // sets it.
    w.conn.execute(
        "UPDATE pins SET image_retry_count = image_retry_count + 1, image_download_failed = CASE WHEN "
        "image_retry_count + 1 >= ?1 THEN 1 ELSE image_download_failed END, updated_at = ?2 WHERE id = ?3",
        kHeroRetryLimit, w.now(), pin_id);
  });
}

}  // namespace mosk::library::clippings
