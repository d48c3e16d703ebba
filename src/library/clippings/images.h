#pragma once
// The images of the clippings: downloaded once from the web, normalised
// (bounded size, scaled down when large), stored in the active library
// store's `images` under the SHA-256 of the stored bytes, and read back for
// the interface or a copy into the open project.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "db/sqlite.h"
#include "dispatch/command.h"
#include "records/replies.h"
#include "records/library.h"
#include "state/states.h"
#include "util/time.h"

namespace mosk::library::clippings {

// The largest body kept: 10 MiB.
inline constexpr std::size_t kMaxImageBytes = std::size_t{10} << 20;
// Images larger than this on their longer side are scaled down to it.
inline constexpr uint32_t kMaxSide = 2400;
inline constexpr int kJpegQuality = 85;

// The type of a downloaded image: the Content-Type (cut at ";", trimmed,
// lower-cased) when it is image/...; else from the address's extension
// (query cut off): jpg/jpeg, png, gif, bmp, webp; else none.
std::optional<std::string> image_mime(std::string_view content_type, std::string_view url);

struct Normalised {
  std::string mime;
  std::string bytes;
};
// SVG and GIF are kept as they are, as is anything that does not decode or
// whose longer side is at most kMaxSide. Larger images are scaled (Lanczos3)
// to fit kMaxSide x kMaxSide and written as PNG when any pixel is not fully
// opaque, else as JPEG at kJpegQuality; a failed encode keeps the original.
Normalised normalise(std::string mime, std::string bytes);

// One GET of `url` (http or https only, redirects too; 10 s; the body
// counted against kMaxImageBytes while it is read), normalised and stored
// in the active store with the address as its source. The type is settled
// from the reply's head before its body is read (image_mime, else logged as
// unrecognised and taken as image/jpeg). The hash; none when nothing usable
// came (logged "[library-images] ..."). AppError when the
// store cannot be written or none is open.
std::optional<std::string> download_to_library(state::LibraryState& state, std::string_view url,
                                               const Clock& clock = system_now);

// INSERT OR IGNORE: an image stored already keeps its first source and time.
bool store_image(db::Connection& c, std::string_view hash, std::string_view mime, std::string_view bytes,
                 std::string_view source_url, std::string_view now);
// The image as the interface shows it (a data URL), or none.
std::optional<records::LibraryImage> get_library_image(db::Connection& c, std::string_view hash);
// (mime, bytes), or none.
std::optional<std::pair<std::string, std::string>> read_image(db::Connection& c, std::string_view hash);

// Makes the active store's image part of the open project: a project that
// holds the hash already answers its stored size and nothing is written;
// otherwise the bytes are decoded for their size and inserted. None when
// the library store has no such image. AppError NoProjectOpen (no library
// store, no project), Invalid "cannot decode library image HASH: ...".
std::optional<records::CopiedImage> copy_into_project(dispatch::Ctx& ctx, const std::string& hash);

// The gallery's copy of the active store's image, into the project at
// `project_path` only (the file the caller started on): the image's mime
// when the project has it afterwards (a held one is not read again), none
// when the library store has no such image. AppError Invalid "cannot decode
// gallery image HASH: ...", Invalid "PATH is no longer the open project;
// nothing was written", NoProjectOpen (no library store).
std::optional<std::string> copy_gallery_image(dispatch::Ctx& ctx, const std::string& project_path,
                                              const std::string& hash);

// Downloads the main images still missing (awaiting_image): a failure
// counts against the pin; a stored image is set on the pin only while its
// address is still the one downloaded. Errors of single pins are dropped;
// only reading the candidates can fail. The number of pins that got a hash.
int64_t backfill_main_images(state::LibraryState& state, const Clock& clock = system_now);

}  // namespace mosk::library::clippings
