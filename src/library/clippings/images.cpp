/*
 * Brings web images into the library store and from there into a project. A download is fetched,
 * scaled down if too large, hashed and stored; the hash is the key that later reads, project
 * copies and pins use. Project copies take the bytes from the library first and only then turn to
 * the project. The last function repeats the download for pins still waiting for an image and
 * records the result on each pin.
 */
#include "library/clippings/images.h"

#include <algorithm>
#include <exception>
#include <span>

#include "dispatch/data_url.h"
#include "dispatch/pinned_write.h"
#include "dispatch/write.h"
#include "error/app_error.h"
#include "images/codec.h"
#include "images/resample.h"
#include "images/store.h"
#include "library/clippings/clippings.h"
#include "library/user_library.h"
#include "util/ascii.h"
#include "util/curl_easy.h"
#include "util/ids.h"
#include "util/log.h"

namespace mosk::library::clippings {

namespace {

constexpr std::string_view kTag = "library-images";
constexpr std::string_view kUserAgent = "MoskZozorud/0.7.3";
constexpr std::chrono::seconds kTimeLimit{10};
constexpr long kMaxRedirects = 10;

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The span borrows the string's bytes, so the string must outlive it and stay unchanged.
std::span<const uint8_t> as_span(const std::string& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

std::string as_string(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A downloaded image: its type, settled from the reply's head before the
// body is read (an unknown one logged and taken as JPEG), and its body.
struct Fetched {
  std::string mime;
  std::string body;
};

// One GET, or none (logged). The type is decided once the head of a reply
// that is not an error is in, so an unrecognised type is named even when
// its body then turns out too large, empty or unreadable.
std::optional<Fetched> fetch(std::string_view url) {
  const std::string address(url);
  http::Request request;
  request.url = address;
  request.headers = {{"User-Agent", std::string(kUserAgent)}};
  request.time_limit = kTimeLimit;
  request.max_body_bytes = kMaxImageBytes;
  request.max_redirects = kMaxRedirects;
  request.environment_proxy = true;
  // Set by the callback below while perform() runs, so it must outlive that call; a reply refused
  // for its status leaves it empty.
  std::optional<std::string> mime;
  request.accept_body = [&](long status, std::string_view content_type) {
    if (status >= 400) return false;
    mime = image_mime(content_type, url);
    if (!mime) {
      log_line(kTag, "unrecognised content-type '" + std::string(content_type) + "' for " + address +
                         " \u2014 assuming image/jpeg");
      mime = "image/jpeg";
    }
    return true;
  };
  http::Reply reply = http::perform(request);
  // The logged size is the cap plus one, the smallest length that breaks it, and not a measured
  // length.
  if (reply.too_large) {
    log_line(kTag, address + " exceeded " + std::to_string(kMaxImageBytes) + " byte cap (got " +
                       std::to_string(kMaxImageBytes + 1) + "+) \u2014 dropping");
    return std::nullopt;
  }
  // Body bytes present mean the transfer broke off part-way. The next test would catch this case
  // too, so this one has to come first for the log to tell a broken body from a request that got
  // none.
  if (reply.outcome == http::Outcome::TransportFailure && !reply.body.empty()) {
    log_line(kTag, "read body " + address + " failed: " + reply.error);
    return std::nullopt;
  }
  if (reply.outcome != http::Outcome::Response) {
    log_line(kTag, "GET " + address + " failed: " + reply.error);
    return std::nullopt;
  }
  if (reply.body.empty()) {
    log_line(kTag, "empty body for " + address);
    return std::nullopt;
  }
  // perform() asks about every reply that is not an error, so the type is set.
  return Fetched{mime.value_or("image/jpeg"), std::move(reply.body)};
}

}  // namespace

// The declared type wins if it is an image type: "Image/PNG; q=1" loses its parameter and becomes
// "image/png". Otherwise the address decides, so "application/octet-stream" for "a.JPG?w=200"
// gives "image/jpeg". None means that neither helped, and the caller chooses.
std::optional<std::string> image_mime(std::string_view content_type, std::string_view url) {
  std::string_view type = content_type.substr(0, content_type.find(';'));
  std::string lowered = ascii_lower(trim_blanks(type));
  if (lowered.starts_with("image/")) return lowered;
  // The query is cut off first so that a dot inside it is not taken for the start of the
  // extension.
  std::string_view path = url.substr(0, url.find('?'));
  const size_t dot = path.rfind('.');
  // The last dot may belong to the host name, giving something like "com/photo"; that matches no
  // known extension and ends as none.
  const std::string ext = ascii_lower(dot == std::string_view::npos ? path : path.substr(dot + 1));
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png" || ext == "gif" || ext == "bmp" || ext == "webp") return "image/" + ext;
  return std::nullopt;
}

// The type and the bytes must be used together from the result, since scaling can change both: a
// large WebP comes back as PNG or JPEG. An image within kMaxSide keeps its original bytes and the
// type it was given.
Normalised normalise(std::string mime, std::string bytes) {
  Normalised kept{std::move(mime), std::move(bytes)};
  // These two skip decoding and keep their bytes at any size. The path below produces a single
  // still picture, which would lose a GIF's animation.
  if (kept.mime == "image/svg+xml" || kept.mime == "image/gif") return kept;
  try {
    const images::Image image = images::decode(as_span(kept.bytes));
    if (std::max(image.width, image.height) <= kMaxSide) return kept;
    const auto fit = images::fit_inside(image.width, image.height, kMaxSide, kMaxSide);
    // Only a format with an alpha channel can hold a pixel that is not opaque.
    const bool transparent =
        (image.source == images::SourceColor::Rgba || image.source == images::SourceColor::GreyAlpha) &&
        image.has_transparency();
    const auto scaled =
        images::resize_lanczos3(image.rgba.data(), image.width, image.height, images::kRgba, fit.width, fit.height);
    // JPEG has no alpha channel, so an image with transparent pixels goes to PNG and the others
    // drop their alpha bytes first.
    if (transparent) return {"image/png", as_string(images::encode_png_rgba(scaled.data(), fit.width, fit.height))};
    // The width is widened to size_t before multiplying, so the pixel count is not computed in 32
    // bits.
    const auto rgb = images::rgba_to_rgb(scaled.data(), size_t{fit.width} * fit.height);
    return {"image/jpeg", as_string(images::encode_jpeg_rgb(rgb.data(), fit.width, fit.height, kJpegQuality))};
  } catch (const std::exception&) {
    return kept;  // undecodable or unencodable: stored as it came
  }
}

// None means the fetch gave no image, while an exception means a later step such as the store
// failed; backfill_main_images depends on that difference. The store is entered only once fetching
// and scaling are done.
std::optional<std::string> download_to_library(state::LibraryState& state, std::string_view url,
                                               const Clock& clock) {
  auto fetched = fetch(url);
  if (!fetched) return std::nullopt;
  Normalised image = normalise(std::move(fetched->mime), std::move(fetched->body));
  // Hashed after normalise(), so the hash identifies the bytes actually stored and not those the
  // server sent.
  const std::string hash = sha256_hex(image.bytes);
  const std::string now = format_rfc3339(clock());
  with_library_or_inbox(state, [&](db::Connection& c) { store_image(c, hash, image.mime, image.bytes, url, now); });
  return hash;
}

// Returns true only if a row was added. For a hash already held the insert is ignored, and the row
// keeps its first source address and creation time.
bool store_image(db::Connection& c, std::string_view hash, std::string_view mime, std::string_view bytes,
                 std::string_view source_url, std::string_view now) {
  auto st = c.prepare(
      "INSERT OR IGNORE INTO images (hash, mime, bytes, source_url, created_at) VALUES (?1, ?2, ?3, ?4, ?5)");
  st.bind(1, hash).bind(2, mime).bind_blob(3, bytes).bind(4, source_url).bind(5, now);
  return st.run() > 0;
}

// The blob is copied into a string, so the result stays valid after the statement is gone.
std::optional<std::pair<std::string, std::string>> read_image(db::Connection& c, std::string_view hash) {
  auto st = c.prepare("SELECT mime, bytes FROM images WHERE hash = ?1");
  st.bind(1, hash);
  if (!st.step()) return std::nullopt;
  return std::pair(st.get_text(0), as_string(st.get_blob(1)));
}

std::optional<records::LibraryImage> get_library_image(db::Connection& c, std::string_view hash) {
  auto image = read_image(c, hash);
  if (!image) return std::nullopt;
  return records::LibraryImage{std::string(hash), image->first, dispatch::data_url::make(image->first, image->second)};
}

namespace {

// The pixel size from decoding the bytes; Invalid `undecodable` + hash + ": "
// + the decoder's message when they do not decode.
std::pair<uint32_t, uint32_t> pixel_size(const std::string& bytes, std::string_view undecodable,
                                         const std::string& hash) {
  // Turns whatever the decoder throws into an AppError, the type copy_gallery_image catches to put
  // the failure off.
  try {
    const images::Image decoded = images::decode(as_span(bytes));
    return {decoded.width, decoded.height};
  } catch (const std::exception& e) {
    throw AppError::invalid(std::string(undecodable) + hash + ": " + e.what());
  }
}

std::optional<std::pair<std::string, std::string>> read_active_image(dispatch::Ctx& ctx, const std::string& hash) {
  return with_library_or_inbox(ctx.states.library, [&](db::Connection& c) { return read_image(c, hash); });
}

}  // namespace

// None means the library has no such image. The project is asked before decoding, so an image it
// already holds is reported with the project's stored size, where a NULL width or height reads as
// 0, and its bytes need not decode.
std::optional<records::CopiedImage> copy_into_project(dispatch::Ctx& ctx, const std::string& hash) {
  auto image = read_active_image(ctx, hash);
  if (!image) return std::nullopt;
  auto& mime = image->first;
  auto& bytes = image->second;
  auto held = dispatch::read(ctx, [&](db::Connection& c) {
    return db::query_rows(
        c, "SELECT width, height FROM images WHERE hash = ?1",
        [](const db::Statement& st) {
          return std::pair(static_cast<uint32_t>(st.get_opt_int(0).value_or(0)),
                           static_cast<uint32_t>(st.get_opt_int(1).value_or(0)));
        },
        hash);
  });
  if (!held.empty()) return records::CopiedImage{hash, mime, held[0].first, held[0].second};
  // Decoding comes before the write begins, so undecodable bytes throw without a write having been
  // started.
  const auto size = pixel_size(bytes, "cannot decode library image ", hash);
  const uint32_t width = size.first;
  const uint32_t height = size.second;
  dispatch::write(ctx, [&](dispatch::Write& w) {
    images::insert_image(w.conn, images::NewImage{hash, mime, bytes, width, height, w.now()});
  });
  return records::CopiedImage{hash, mime, width, height};
}

// The returned type shows that the library had the image, whether or not a row was added to the
// project.
std::optional<std::string> copy_gallery_image(dispatch::Ctx& ctx, const std::string& project_path,
                                              const std::string& hash) {
  auto image = read_active_image(ctx, hash);
  if (!image) return std::nullopt;
  auto& mime = image->first;
  auto& bytes = image->second;
  // Decoded outside the project lock; a failure counts only when the
  // project does not hold the image already.
  std::optional<std::pair<uint32_t, uint32_t>> size;
  std::exception_ptr undecodable;
  try {
    size = pixel_size(bytes, "cannot decode gallery image ", hash);
  } catch (const AppError&) {
    undecodable = std::current_exception();
  }
  dispatch::write_at(ctx, project_path, [&](dispatch::Write& w) {
    // The check and the insert share one write, so the decision to insert rests on what that same
    // write sees.
    if (images::image_exists(w.conn, hash)) return;
    // An empty size means the catch above ran, so there is an exception to rethrow; leaving by it
    // means the insert is not reached.
    if (!size) std::rethrow_exception(undecodable);
    images::insert_image(w.conn, images::NewImage{hash, mime, bytes, size->first, size->second, w.now()});
  });
  return mime;
}

int64_t backfill_main_images(state::LibraryState& state, const Clock& clock) {
  // The list is complete before any download starts, so it can be out of date by the time a pin's
  // turn comes.
  const auto candidates = with_library_or_inbox(state, awaiting_image);
  int64_t filled = 0;
  for (const auto& candidate : candidates) {
    const auto& pin_id = candidate.first;
    const auto& url = candidate.second;
    std::optional<std::string> hash;
    try {
      hash = download_to_library(state, url, clock);
    } catch (const std::exception&) {
      continue;  // the store failed, not the download: nothing counts against the pin
    }
    try {
      if (!hash) {
        // No hash and no exception means the fetch itself gave nothing, which is recorded against
        // the pin.
        record_image_failure(state, pin_id, clock);
      } else if (with_library_or_inbox(state, [&](db::Connection& c) { return image_url_is(c, pin_id, url); })) {
        // Reached only if the pin still names the address that was downloaded. If it changed
        // meanwhile, the hash belongs to the old picture and is not set, though the image stays in
        // the store.
        set_image_hash(state, *hash, pin_id, clock);
        ++filled;
      }
    } catch (const std::exception&) {
      // The pin changed or went away meanwhile; the next pass looks again.
    }
  }
  return filled;
}

}  // namespace mosk::library::clippings
