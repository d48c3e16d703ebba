/*
 * Fetches fonts over HTTP and hands stored ones out as data URLs. A download looks up the catalog
 * entry, checks every name that will become part of a path, transfers the body into memory, puts
 * the file in place by rename and only then enters it in the manifest. Loading a family goes the
 * other way, from the manifest to the files. Menu fonts bypass the manifest and use a cache folder
 * of their own. Failures leave as a TextFailure carrying a bare message.
 */
#include "fonts/download.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <system_error>

#include "dispatch/data_url.h"
#include "dispatch/failure.h"
#include "fonts/store.h"
#include "json/record.h"
#include "util/ascii.h"
#include "util/curl_easy.h"
#include "util/files.h"
#include "util/log.h"

namespace mosk::fonts {

namespace {

using records::FontVariant;

[[noreturn]] void fail(std::string message) { throw dispatch::TextFailure(std::move(message)); }

struct VariantName {
  std::string_view name;
  FontVariant variant;
  std::string_view missing;  // the text after "Font '<id>'" when the entry has no address
};
constexpr VariantName kVariants[] = {
    {"regular", FontVariant::Regular, "' has no regular variant available"},
    {"bold", FontVariant::Bold, "' has no bold variant available"},
    {"italic", FontVariant::Italic, "' has no italic variant available"},
    {"boldItalic", FontVariant::BoldItalic, "' has no bold-italic variant available"},
};

// Returns a reference into the static table, so callers may keep it. Names are matched exactly:
// "bolditalic" is refused.
const VariantName& variant_of(const std::string& text) {
  for (const VariantName& v : kVariants)
    if (v.name == text) return v;
  fail("Unknown font variant '" + text + "'");
}

http::Request transfer_request(const std::string& url, const TransferLimits& limits) {
  http::Request r;
  r.url = url;
  r.time_limit = limits.time_limit;
  r.connect_limit = limits.connect_limit;
  r.max_body_bytes = limits.max_bytes;
  r.max_redirects = 5;
  return r;
}

// A transport failure after part of the body arrived is a failed read; every
// other failure a failed request.
bool failed_while_reading(const http::Reply& reply) {
  // A body over the size limit is left out here, so it is reported as a failed request even if
  // part of it arrived.
  return reply.outcome == http::Outcome::TransportFailure && !reply.too_large && !reply.body.empty();
}

}  // namespace

void breadcrumb(platform::Shell& shell, std::string_view level, std::string_view message) {
  log_line("fonts][" + std::string(level), message);  // "[fonts][info] message"
  shell.emit("font:breadcrumb", Json{{"level", level}, {"category", "fonts"}, {"message", message}});
}

// Splits the growth since the last call into steps of at most kReadBytes and returns the totals
// worth telling. The running total carries over between calls, so a `received` that has not grown
// gives an empty list.
std::vector<uint64_t> DownloadProgress::advance(uint64_t received) {
  constexpr uint64_t kStep = 64 * 1024;
  std::vector<uint64_t> told;
  while (total_ < received) {
    const uint64_t read = std::min<uint64_t>(received - total_, kReadBytes);
    total_ += read;
    // Tells a short step, or one that has just reached or crossed a multiple of 64 KiB. Were
    // kReadBytes 16384, a jump from 0 to 150000 would tell 65536, 131072 and, for the short last
    // step of 2544, 150000.
    if (read < kReadBytes || total_ % kStep < kReadBytes) told.push_back(total_);
  }
  return told;
}

// The name is lowered first, so "A.WOFF2" gives font/woff2. Any other ending, or none, falls
// through to font/ttf.
std::string_view media_type_of(std::string_view filename) {
  const std::string lower = ascii_lower(filename);
  if (lower.ends_with(".woff2")) return "font/woff2";
  if (lower.ends_with(".woff")) return "font/woff";
  if (lower.ends_with(".otf")) return "font/otf";
  return "font/ttf";
}

void download(platform::Shell& shell, const std::string& id, const std::string& variant, const Clock& clock,
              const TransferLimits& limits) {
  const auto catalog = read_catalog(shell);
  auto entry = std::find_if(catalog.begin(), catalog.end(), [&](const auto& e) { return e.id == id; });
  if (entry == catalog.end()) fail("Font '" + id + "' not found in catalog");
  const VariantName& chosen = variant_of(variant);
  const std::optional<std::string> url = records::variant_url(*entry, chosen.variant);
  if (!url) fail("Font '" + id + std::string(chosen.missing));
  // Must come before the id is joined to the fonts folder below, as must the check on the file
  // name, which is taken from the address.
  require_plain_id(id);
  const std::string file_name = records::filename_of_url(*url);
  if (!is_plain_name(file_name)) fail("Font address has no file name: " + *url);

  const fs::path folder = downloaded_fonts_dir(shell) / id;
  if (auto ec = create_private_dirs(folder)) fail("Cannot create font dir: " + ec.message());
  breadcrumb(shell, "info", "download start: " + id + " (" + variant + ")");

  http::Request request = transfer_request(*url, limits);
  request.progress_every = 0;  // every read; DownloadProgress thins them
  DownloadProgress progress;
  request.on_progress = [&](uint64_t received, uint64_t announced) {
    for (uint64_t told : progress.advance(received))
      shell.emit("font:download-progress", json::to_value(records::FontDownloadProgress{id, told, announced}));
  };
  const http::Reply reply = http::perform(request);
  // Tested before the general outcome check, which would also catch this case and give it the
  // other message.
  if (failed_while_reading(reply)) {
    breadcrumb(shell, "error", "Read error: " + reply.error);
    fail("Read error: " + reply.error);
  }
  if (reply.outcome != http::Outcome::Response) fail("Download failed: " + reply.error);
  // A temporary file beside the final one, renamed over it: a reader never
  // sees half a font, and a failed write leaves the older file in place.
  const fs::path temporary = folder / (file_name + ".download");
  // The temporary file is made new: a link or a FIFO found at its name is
  // removed, never written through or waited on, and a folder there is
  // refused and left alone. A failed write leaves no file of its own.
  try {
    write_file_bytes(temporary, reply.body, FileSync::Durable);
  } catch (const std::system_error& e) {
    fail("Write failed: " + e.code().message());
  }
  if (::rename(temporary.c_str(), (folder / file_name).c_str()) != 0) {
    // errno is saved before unlink, which may overwrite it and so change the reason reported.
    const std::error_code renamed(errno, std::generic_category());
    ::unlink(temporary.c_str());
    fail("Rename failed: " + renamed.message());
  }
  breadcrumb(shell, "info", "download complete: " + id);

  // Runs after the rename, so a failed transfer or write never enters a file in the manifest.
  update_manifest(shell, [&](records::FontManifest& manifest) {
    // The time the file is entered, not the time the download began.
    records::add_download(manifest, *entry, chosen.variant, format_rfc3339(clock()));
  });
  // Sent last, so a listener that reloads the manifest on this event finds the new file entered.
  shell.emit("font:downloaded", Json(id));
}

std::vector<records::FontFaceData> load_for_family(const platform::Shell& shell, const std::string& id) {
  const records::FontManifest manifest = load_manifest(shell);
  auto it = manifest.fonts.find(id);
  if (it == manifest.fonts.end()) fail("Font '" + id + "' not in manifest");
  const records::FontManifestEntry& family = it->second;
  std::vector<records::FontFaceData> out;
  for (const records::FontFile& file : family.files) {
    // Covers bundled and downloaded files alike, since either name is joined to a folder below.
    // One bad name or unreadable file fails the whole family rather than returning part of it.
    if (!is_plain_name(file.filename)) fail("Invalid font file name '" + file.filename + "'");
    fs::path folder = bundled_fonts_dir(shell);
    // A file's own source wins over the family's, so one family can mix bundled files with
    // downloaded variants. The id becomes a path part only for downloaded files, hence the check
    // inside this branch.
    if (file.source.value_or(family.source) == records::FontSource::Downloaded) {
      require_plain_id(id);
      folder = downloaded_fonts_dir(shell) / id;
    }
    const fs::path path = folder / file.filename;
    std::string bytes;
    try {
      bytes = read_file_bytes(path);
    } catch (const std::system_error& e) {
      fail("Cannot read " + path_text(path) + ": " + e.code().message());
    }
    out.push_back({file.filename, file.weight, file.style, dispatch::data_url::make(media_type_of(file.filename), bytes)});
  }
  return out;
}

std::string menu_font(const platform::Shell& shell, const std::string& id, const std::string& url,
                      const TransferLimits& limits) {
  // The id becomes the cache file's name, so it has to be a plain one before any path is built.
  if (!is_plain_name(id)) fail("Invalid menu font id '" + id + "'");
  const fs::path folder = menu_cache_dir(shell);
  if (auto ec = create_private_dirs(folder)) fail("Cannot create menu cache dir: " + ec.message());
  const fs::path cached = folder / (id + ".woff2");
  constexpr std::string_view kType = "font/woff2";  // whatever the server called it
  try {
    // The cache is keyed by id alone: once a file is there, `url` is not consulted. A missing file
    // falls through to the download, while one that cannot be read is an error.
    if (auto bytes = read_file_if_present(cached)) return dispatch::data_url::make(kType, *bytes);
  } catch (const std::system_error& e) {
    fail("Cannot read cached menu font: " + e.code().message());
  }
  const http::Reply reply = http::perform(transfer_request(url, limits));
  if (failed_while_reading(reply)) fail("Menu font read failed: " + reply.error);
  if (reply.outcome != http::Outcome::Response) fail("Menu font download failed: " + reply.error);
  try {
    write_file_atomic(cached, reply.body);
  } catch (const std::system_error&) {
    // not cached: the next call fetches again
  }
  return dispatch::data_url::make(kType, reply.body);
}

}  // namespace mosk::fonts
