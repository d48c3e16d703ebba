#pragma once
// The image store: every image and attachment of a project, once, in the
// table `images`, keyed by the lower-case hex SHA-256 of its bytes. Rows are
// never deleted and their bytes never rewritten; the first insert of a key
// wins. Cut-outs are rows of kind 'cutout' naming their original in
// `parent_hash`. Nothing here writes the change log or touches `meta`.
//
// Other areas store their blobs with insert_image (inside their own write)
// or with_conn_image_insert (on the open project, under its lock).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "json/record.h"
#include "json/record_instances.h"
#include "state/states.h"

namespace mosk::images {

// The render information of an image (`image_render_info`).
struct ImageRenderInfo {
  bool has_cutout = false;
  std::string preference;
  bool shows_cutout = false;
  std::optional<std::string> skip_reason;
  bool operator==(const ImageRenderInfo&) const = default;
};
inline auto json_record(json::Tag<ImageRenderInfo>) {
  using R = ImageRenderInfo;
  return json::record<R>("ImageRenderInfo",
      json::field("has_cutout", &R::has_cutout),
      json::field("preference", &R::preference),
      json::field("shows_cutout", &R::shows_cutout),
      json::field("skip_reason", &R::skip_reason));
}

struct CutoutRef {
  std::string hash;
  std::string method;
  bool operator==(const CutoutRef&) const = default;
};
inline auto json_record(json::Tag<CutoutRef>) {
  using R = CutoutRef;
  return json::record<R>("CutoutRef",
      json::field("hash", &R::hash),
      json::field("method", &R::method));
}

// `image_render_info`'s rule: the cut-out shows when there is one and the
// preference is "cutout", or "auto" without a recorded skip reason.
bool shows_cutout(bool has_cutout, std::string_view preference, const std::optional<std::string>& skip_reason);

// A row to insert. `hash` must be sha256_hex(bytes); width and height are 0
// for blobs that are not pictures.
struct NewImage {
  std::string hash;
  std::string mime;
  std::string_view bytes;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string created_at;  // RFC 3339
};

// INSERT OR IGNORE of an original: a key already stored keeps its row
// unchanged and is not a failure. True when a row was added.
bool insert_image(db::Connection& conn, const NewImage& image);
// The same on the open project, under its lock: AppError NoProjectOpen
// when none is open.
bool with_conn_image_insert(state::AppState& state, const NewImage& image);

// INSERT OR IGNORE of a cut-out of `parent_hash` (mime "image/png"), made by
// `method` ("u2net-v1" on the device, "cloud-..." by a service).
bool insert_cutout(db::Connection& conn, const NewImage& png, std::string_view parent_hash,
                   std::string_view method);

// True when any row (original, cut-out or other blob) has this key.
bool image_exists(db::Connection& conn, std::string_view hash);

struct StoredImage {
  std::string hash, mime;
  std::vector<uint8_t> bytes;
  uint32_t width = 0, height = 0;
};
// The row with this key, of any kind; none when there is none. A stored
// width or height outside 0..2^32-1 is a database error.
std::optional<StoredImage> image_get(db::Connection& conn, std::string_view hash);
// The same for the original with this key only (not a cut-out or other blob).
std::optional<StoredImage> original_get(db::Connection& conn, std::string_view hash);
// The bytes of the original with this key; none when there is no original.
std::optional<std::vector<uint8_t>> original_bytes(db::Connection& conn, std::string_view hash);

// --- render preference of an original ----------------------------------------

// "original" when render_preference is 'original', else "cutout" when the
// cut-out was forced, else "auto"; a key with no row reads "auto". With the
// stored skip reason.
struct RenderPreference {
  std::string preference;
  std::optional<std::string> skip_reason;
};
RenderPreference effective_render_preference(db::Connection& conn, std::string_view hash);

// Stores a requested "auto", "original" or "cutout" ("cutout" is 'auto' +
// forced and clears the skip reason) on the original with this key. False,
// with nothing written, for any other value (compared exactly); true even
// when no row matched.
bool set_render_preference(db::Connection& conn, std::string_view hash, std::string_view preference);

// Number of cut-outs of the original, any method.
int64_t cutout_count(db::Connection& conn, std::string_view parent_hash);

// The cut-out to show for an original: none when the preference is
// "original", when a skip reason stands (unless forced), or when there is
// none; else the cloud-made one first, then the newest.
std::optional<images::CutoutRef> cutout_for(db::Connection& conn, std::string_view hash);

images::ImageRenderInfo render_info(db::Connection& conn, std::string_view hash);

// Whether a cut-out should be made now: an original without cut-out and
// without a skip reason, when cut-outs are made automatically or the user
// forced one.
bool should_request_cutout(db::Connection& conn, std::string_view hash, bool auto_cutout);

// Stores why no cut-out is shown on the original (the skip reason text).
void set_skip_reason(db::Connection& conn, std::string_view hash, std::string_view reason);

}  // namespace mosk::images

// Read and written once, in images/store.cpp.
MOSK_JSON_RECORD_EXTERN(mosk::images::ImageRenderInfo)
MOSK_JSON_RECORD_EXTERN(mosk::images::CutoutRef)
