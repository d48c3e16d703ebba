#pragma once
// Clippings ("pins"): links, images and products captured in the browser,
// kept in the active library store (the user's library, or the local inbox
// while nobody is signed in) until they are used in a project (consumed) or
// dismissed. Rows are never deleted here; a consumed or dismissed pin is no
// longer listed. Each pin has a main image (its `image_url`, and its
// `image_hash` once the bytes are in the store's `images`) and a gallery of
// up to twelve images, position 0 being the main one.
//
// Two levels: the store steps run on a connection the caller holds (inside
// one transaction when they write); the operations take LibraryState and
// hold its lock for one step at a time, never during a download. The
// capture server and the cloud poller call the operations.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clip_cloud/renewal.h"
#include "db/sqlite.h"
#include "dispatch/write.h"
#include "json/value.h"
#include "platform/shell.h"
#include "records/library.h"
#include "state/states.h"
#include "util/time.h"

namespace mosk::library::clippings {

// A gallery holds positions 0 to 11.
inline constexpr int32_t kGallerySize = 12;
// Failed main-image downloads after which the pin is no longer tried.
inline constexpr int64_t kHeroRetryLimit = 5;
// Pins taken by one pass of the main-image back-fill, newest first.
inline constexpr int64_t kAwaitingLimit = 50;

// "pin_" and the 32 hex digits of a random UUID.
std::string new_clipping_id();

// AppError Invalid "clip data must be a JSON object" unless `data` is JSON
// text holding an object.
Json require_data_object(std::string_view data);
// The gallery's sources kept by an edit: the string members of the data's
// "images" array, in order; none when there is no such array.
std::optional<std::vector<std::string>> keep_list(const Json& data);

// ---- store steps -----------------------------------------------------------------

// Open pins, newest first.
std::vector<records::Pin> list_open(db::Connection& c);
// The pin's gallery by position.
std::vector<records::PinImage> list_gallery(db::Connection& c, std::string_view pin_id);

// Title (none clears it) and data text, as given; the rows changed (0 for
// an unknown id). REQUIRES: `data` passed require_data_object.
int64_t update(dispatch::Write& w, std::string_view pin_id, const std::optional<std::string>& title,
               std::string_view data);
// The gallery edit, all in the caller's transaction: with a keep list (the
// data's, keep_list), the rows whose source is set and not listed go; the
// row whose source is `image_url` moves to position 0 (the rows before it
// move back one); the pin takes the address, that row's hash (or none), the
// data text, and its failure count and flag are reset.
// REQUIRES: `data` passed require_data_object.
void set_images(dispatch::Write& w, std::string_view pin_id, const std::optional<std::string>& image_url,
                const std::optional<std::vector<std::string>>& keep, std::string_view data);
// Marks the pin consumed; its cloud clip id, none for an unknown pin or a
// local capture.
std::optional<std::string> consume(dispatch::Write& w, std::string_view pin_id);
// Marks the pin dismissed; the rows changed.
int64_t dismiss(dispatch::Write& w, std::string_view pin_id);

// The open pins awaiting their main image (an address, no hash, not given
// up), newest first, at most kAwaitingLimit: (id, address).
std::vector<std::pair<std::string, std::string>> awaiting_image(db::Connection& c);
// Whether the pin's address is still `url`; AppError Invalid for an unknown
// pin or one without an address.
bool image_url_is(db::Connection& c, std::string_view pin_id, std::string_view url);

// ---- operations --------------------------------------------------------------------

// A capture of the loopback server: kind "product", "image" or "link"
// (exactly; AppError Invalid "unknown pin kind: KIND" otherwise), the data
// stored as compact JSON. Returns the new id.
std::string insert_capture(state::LibraryState& state, std::string_view kind, const std::optional<std::string>& url,
                           const std::optional<std::string>& title, const std::optional<std::string>& image_url,
                           const Json& data, const Clock& clock = system_now);
// A clip of the cloud queue, kind "product". A cloud clip id stored already
// fails on its unique constraint (check exists_for_cloud_clip first).
std::string insert_cloud_clip(state::LibraryState& state, std::string_view cloud_clip_id,
                              const std::optional<std::string>& url, const std::optional<std::string>& title,
                              const std::optional<std::string>& image_url, const Json& data,
                              const Clock& clock = system_now);
// One gallery row; a second attach of the same image is ignored and keeps
// the first position. The rows written (0 or 1).
int64_t attach_image(state::LibraryState& state, std::string_view pin_id, std::string_view hash, int32_t position,
                     const std::optional<std::string>& source_url, const Clock& clock = system_now);
// Downloads the addresses into the store and attaches each at start + its
// index, trying at most 12 - max(start, 0) of them; a failed one leaves its
// position empty (logged "[clip-poller] ..."). The number attached.
int64_t download_gallery(state::LibraryState& state, std::string_view pin_id, const std::vector<std::string>& urls,
                         int32_t start, const Clock& clock = system_now);

// Logs "[clips:status] KIND: MESSAGE" and sends "clips:status" {kind,
// message} to every window; never fails.
void emit_clips_status(platform::Shell& shell, std::string_view kind, std::string_view message);

// The session the clean-up below sends its request with. The account area
// (above this one) holds the token and its renewal; the program installs
// auth::clip_session at start-up. Without one the request answers as while
// nobody is signed in.
using ClipSessionSource = std::function<clip_cloud::Session(platform::Shell&)>;
void install_clip_session(ClipSessionSource source);

// Removes the hosted backend's queue row of a consumed cloud clip
// (clip_cloud::delete_capture_row). A failure other than "signed_out" is
// sent as a "warning" status: the row is cleared by a later poll.
void cleanup_server_clip(platform::Shell& shell, std::string_view cloud_clip_id);

// Whether the user's library holds a pin of this cloud clip; AppError
// NoProjectOpen while signed out.
bool exists_for_cloud_clip(state::LibraryState& state, std::string_view cloud_clip_id);
// The main image is downloaded: the hash set, failure flag and count reset.
void set_image_hash(state::LibraryState& state, std::string_view hash, std::string_view pin_id,
                    const Clock& clock = system_now);
// One more failed main-image download; the pin is given up at the fifth.
void record_image_failure(state::LibraryState& state, std::string_view pin_id, const Clock& clock = system_now);

}  // namespace mosk::library::clippings
