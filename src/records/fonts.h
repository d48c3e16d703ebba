#pragma once
// Font records: the downloadable catalogue ("fonts-catalog.json"), the
// installed-font manifest ("fonts-manifest.json"), the shipped-font list
// ("fonts-bundled.json"), and the font payloads sent to the interface.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::records {

namespace json = mosk::json;

struct FontAxis {
  std::string tag;
  float min = 0;
  float max = 0;
  float default_value = 0;
  bool operator==(const FontAxis&) const = default;
};
inline auto json_record(json::Tag<FontAxis>) {
  using R = FontAxis;
  return json::record<R>("FontAxis", json::field("tag", &R::tag), json::field("min", &R::min),
                         json::field("max", &R::max), json::field("default", &R::default_value));
}

struct FontCatalogEntry {
  std::string family;
  std::string id;
  std::string category;
  std::vector<std::string> subsets;
  bool is_variable = false;
  std::vector<FontAxis> axes;
  std::string license;
  std::string version;
  std::string download_url;
  std::optional<std::string> bold_url;
  std::optional<std::string> italic_url;
  std::optional<std::string> bold_italic_url;
  bool operator==(const FontCatalogEntry&) const = default;
};
inline auto json_record(json::Tag<FontCatalogEntry>) {
  using R = FontCatalogEntry;
  return json::record<R>(
      "FontCatalogEntry", json::field("family", &R::family), json::field("id", &R::id),
      json::field("category", &R::category), json::field("subsets", &R::subsets),
      json::field("isVariable", &R::is_variable), json::field("axes", &R::axes), json::field("license", &R::license),
      json::field("version", &R::version), json::field("downloadUrl", &R::download_url),
      json::field("boldUrl", &R::bold_url).or_default().skip_if_none(),
      json::field("italicUrl", &R::italic_url).or_default().skip_if_none(),
      json::field("boldItalicUrl", &R::bold_italic_url).or_default().skip_if_none());
}

enum class FontSource { Bundled, Downloaded };
inline auto json_enum(json::Tag<FontSource>) {
  return json::enumeration<FontSource>("FontSource",
                                       {{FontSource::Bundled, "bundled"}, {FontSource::Downloaded, "downloaded"}});
}

struct FontFile {
  std::string filename;
  std::string weight;
  std::string style;
  std::optional<FontSource> source;  // none: the entry's source applies
  bool operator==(const FontFile&) const = default;
};
inline auto json_record(json::Tag<FontFile>) {
  using R = FontFile;
  return json::record<R>("FontFile", json::field("filename", &R::filename), json::field("weight", &R::weight),
                         json::field("style", &R::style), json::field("source", &R::source).or_default().skip_if_none());
}

struct FontManifestEntry {
  std::string family;
  FontSource source = FontSource::Bundled;
  std::vector<FontFile> files;
  std::string version;
  std::optional<std::string> downloaded_at;
  bool operator==(const FontManifestEntry&) const = default;
};
inline auto json_record(json::Tag<FontManifestEntry>) {
  using R = FontManifestEntry;
  return json::record<R>("FontManifestEntry", json::field("family", &R::family), json::field("source", &R::source),
                         json::field("files", &R::files), json::field("version", &R::version),
                         json::field("downloadedAt", &R::downloaded_at).skip_if_none());
}

struct FontManifest {
  uint32_t schema_version = 1;
  std::map<std::string, FontManifestEntry> fonts;  // by family id
  bool operator==(const FontManifest&) const = default;
};
inline auto json_record(json::Tag<FontManifest>) {
  using R = FontManifest;
  return json::record<R>("FontManifest", json::field("schemaVersion", &R::schema_version),
                         json::field("fonts", &R::fonts));
}

struct BundledEntry {
  std::string filename;
  std::string family;
  uint64_t size_bytes = 0;
  bool operator==(const BundledEntry&) const = default;
};
inline auto json_record(json::Tag<BundledEntry>) {
  using R = BundledEntry;
  return json::record<R>("BundledEntry", json::field("family", &R::family), json::field("filename", &R::filename),
                         json::field("sizeBytes", &R::size_bytes));
}

struct FontDownloadProgress {
  std::string id;
  uint64_t bytes_downloaded = 0;
  uint64_t total_bytes = 0;
  bool operator==(const FontDownloadProgress&) const = default;
};
inline auto json_record(json::Tag<FontDownloadProgress>) {
  using R = FontDownloadProgress;
  return json::record<R>("FontDownloadProgress", json::field("id", &R::id),
                         json::field("bytesDownloaded", &R::bytes_downloaded),
                         json::field("totalBytes", &R::total_bytes));
}

struct FontFaceData {
  std::string filename;
  std::string weight;
  std::string style;
  std::string data_url;
  bool operator==(const FontFaceData&) const = default;
};
inline auto json_record(json::Tag<FontFaceData>) {
  using R = FontFaceData;
  return json::record<R>("FontFaceData", json::field("filename", &R::filename), json::field("weight", &R::weight),
                         json::field("style", &R::style), json::field("dataUrl", &R::data_url));
}

// ---- building the manifest ---------------------------------------------------

// The manifest key of a shipped family: ASCII capitals lowered, spaces as "-".
std::string family_key(std::string_view family);
// "italic" when the lowered file name holds "italic", "-it[" or "-it.".
std::string style_of_filename(std::string_view filename);
// The regular weight of a catalogue family: the first "wght" axis as
// "MIN MAX" (whole numbers), else "400".
std::string regular_weight(const FontCatalogEntry* entry);
// The bare file name of a download address: the part after its last "/".
std::string filename_of_url(std::string_view url);

// The manifest built afresh: the shipped families of `bundled` only, keyed by
// family_key, each with the version and regular weight of the last catalogue
// entry under that key. Downloads re-enter their family when fetched again.
FontManifest build_manifest(const std::vector<BundledEntry>& bundled, const std::vector<FontCatalogEntry>& catalog);

// After loading: every file without its own source takes its entry's.
void settle_file_sources(FontManifest& manifest);

// The manifest as loaded: the file's text when it reads (sources settled),
// else built afresh; `rebuilt` tells the caller to write it before use, and
// `log_line` carries the corrupt-manifest line when a text did not read.
struct LoadedManifest {
  FontManifest manifest;
  bool rebuilt = false;
  std::optional<std::string> log_line;
};
LoadedManifest load_manifest(const std::optional<std::string>& text, const std::vector<BundledEntry>& bundled,
                             const std::vector<FontCatalogEntry>& catalog);

enum class FontVariant { Regular, Bold, Italic, BoldItalic };
// The address of a variant in a catalogue entry; none when it has none.
std::optional<std::string> variant_url(const FontCatalogEntry& entry, FontVariant variant);
// Enters a downloaded file of `variant` into the manifest: appended to the
// family's entry unless listed, or a new "downloaded" entry; `downloadedAt`
// becomes `now` either way.
void add_download(FontManifest& manifest, const FontCatalogEntry& entry, FontVariant variant, const std::string& now);

}  // namespace mosk::records

// Read and written once, in records/fonts_instances.cpp.
#define MOSK_FONTS_RECORDS(X) \
  X(mosk::records::FontAxis) \
  X(mosk::records::FontCatalogEntry) \
  X(mosk::records::FontFile) \
  X(mosk::records::FontManifestEntry) \
  X(mosk::records::FontManifest) \
  X(mosk::records::BundledEntry) \
  X(mosk::records::FontDownloadProgress) \
  X(mosk::records::FontFaceData)
MOSK_FONTS_RECORDS(MOSK_JSON_RECORD_EXTERN)
