#pragma once
// Moving font files between the network, the font store and the interface:
// downloading one style of a catalogue family into its folder (with progress
// events and breadcrumbs), reading an installed family's files back as data
// URLs, and the small cached "menu" fonts that preview a family.
//
// Every transfer goes through http::perform: http and https only (also on
// redirects, at most five), no proxy from the environment, a time limit,
// and a body cap checked while the body arrives. Failures are
// dispatch::TextFailure with the message the interface shows.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"
#include "records/fonts.h"
#include "util/time.h"

namespace mosk::fonts {

// The most bytes one font file (or menu font) may have.
inline constexpr std::size_t kMaxFontBytes = std::size_t{64} << 20;

struct TransferLimits {
  std::size_t max_bytes = kMaxFontBytes;
  std::chrono::milliseconds time_limit = std::chrono::minutes(10);
  std::chrono::milliseconds connect_limit = std::chrono::seconds(30);
};

// Prints "[fonts][LEVEL] MESSAGE" to standard error and emits
// "font:breadcrumb" {level, "fonts", message}.
void breadcrumb(platform::Shell& shell, std::string_view level, std::string_view message);

// "font/woff2", "font/woff", "font/otf", else "font/ttf", by the end of the
// file name in any case.
std::string_view media_type_of(std::string_view filename);

// The reads a download's body arrives in are at most this long.
inline constexpr std::size_t kReadBytes = 16'384;

// Which running totals of a download are told as progress. After each read
// that returned bytes, the total is told unless the read filled kReadBytes
// and the total modulo 64 KiB is kReadBytes or more: full reads are told at
// every 64 KiB, a short read always, so two reports are never more than
// 64 KiB apart. Bytes that arrive together beyond kReadBytes count as
// several reads.
class DownloadProgress {
 public:
  // The totals to tell now that `received` bytes have arrived in all.
  std::vector<std::uint64_t> advance(std::uint64_t received);

 private:
  std::uint64_t total_ = 0;
};

// Downloads `variant` ("regular", "bold", "italic", "boldItalic", exactly)
// of the catalogue family `id` into application data folder / "fonts" / id:
// the body goes to "<file name>.download" there and is renamed over the file
// ("Write failed: ", "Rename failed: "). Then enters the file into the
// manifest with `downloadedAt` read from `clock` at that moment, and emits
// "font:downloaded" with the id. Progress goes out as
// "font:download-progress" {id, bytesDownloaded, totalBytes} as
// DownloadProgress says.
void download(platform::Shell& shell, const std::string& id, const std::string& variant, const Clock& clock,
              const TransferLimits& limits = {});

// Every file of the installed family `id`, in manifest order, as data URLs:
// downloaded files from the family's folder, shipped ones from the shipped
// fonts folder. Fails as a whole when one file can't be read.
std::vector<records::FontFaceData> load_for_family(const platform::Shell& shell, const std::string& id);

// The menu font of `id` as "data:font/woff2;base64,...": read from the cache
// ("font-menus" / id ".woff2") when there, else fetched from `url` once and
// cached (a failed cache write is ignored).
std::string menu_font(const platform::Shell& shell, const std::string& id, const std::string& url,
                      const TransferLimits& limits = {});

}  // namespace mosk::fonts
