/*
 * Loads the record of installed fonts from text or rebuilds it from the shipped list, and enters
 * downloads into it. Shipped families are keyed by family_key and downloaded ones by the catalogue
 * id, so both share an entry only when the id has the family_key form. Reading and writing the
 * manifest file is left to the caller.
 */
#include "records/fonts.h"
#include "util/ascii.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mosk::records {

namespace {

// Later entries win over earlier ones with the same id. The result points into the catalogue, so
// it must not be used after that vector changes or goes away.
const FontCatalogEntry* find_last(const std::vector<FontCatalogEntry>& catalog, std::string_view id) {
  const FontCatalogEntry* found = nullptr;
  for (const auto& e : catalog)
    if (e.id == id) found = &e;
  return found;
}

uint32_t whole_u32(float v) {
  if (std::isnan(v) || v <= 0) return 0;
  // As a float this limit rounds up to 4294967296, so every value that gets past it fits; casting
  // a larger one would be undefined.
  if (v >= 4294967295.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

}  // namespace

std::string family_key(std::string_view family) {
  std::string key = ascii_lower(family);
  std::replace(key.begin(), key.end(), ' ', '-');
  return key;
}

std::string style_of_filename(std::string_view filename) {
  std::string lower = ascii_lower(filename);
  // The short marks need the "[" or "." after them, so that a name such as "Foo-Items.ttf" stays
  // normal.
  for (std::string_view mark : {"italic", "-it[", "-it."})
    if (lower.find(mark) != std::string::npos) return "italic";
  return "normal";
}

std::string regular_weight(const FontCatalogEntry* entry) {
  // A "wght" axis from 100 to 900 gives "100 900"; a null entry or one without that axis falls
  // through to "400".
  if (entry)
    for (const FontAxis& a : entry->axes)
      if (a.tag == "wght") return std::to_string(whole_u32(a.min)) + " " + std::to_string(whole_u32(a.max));
  return "400";
}

std::string filename_of_url(std::string_view url) {
  size_t slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

FontManifest build_manifest(const std::vector<BundledEntry>& bundled, const std::vector<FontCatalogEntry>& catalog) {
  FontManifest m;
  m.schema_version = 1;
  for (const BundledEntry& b : bundled) {
    std::string key = family_key(b.family);
    const FontCatalogEntry* entry = find_last(catalog, key);
    // Several files of one family share an entry: the first sets its name and version, and later
    // ones only add their file.
    auto [it, fresh] = m.fonts.try_emplace(key);
    FontManifestEntry& e = it->second;
    if (fresh) {
      e.family = b.family;
      e.source = FontSource::Bundled;
      e.version = entry ? entry->version : "v1";
    }
    e.files.push_back(FontFile{b.filename, regular_weight(entry), style_of_filename(b.filename), FontSource::Bundled});
  }
  return m;
}

void settle_file_sources(FontManifest& manifest) {
  for (auto& [id, entry] : manifest.fonts)
    for (FontFile& f : entry.files)
      if (!f.source) f.source = entry.source;
}

LoadedManifest load_manifest(const std::optional<std::string>& text, const std::vector<BundledEntry>& bundled,
                             const std::vector<FontCatalogEntry>& catalog) {
  LoadedManifest out;
  if (text) {
    // A read failure leaves the manifest empty and drops to the rebuild below; absent text takes
    // the same path but sets no log line.
    try {
      out.manifest = json::read_text<FontManifest>(*text);
      settle_file_sources(out.manifest);
      return out;
    } catch (const json::ReadError& e) {
      out.log_line = "[fonts] manifest corrupt (" + std::string(e.what()) + "), rebuilding";
    }
  }
  out.manifest = build_manifest(bundled, catalog);
  out.rebuilt = true;
  return out;
}

std::optional<std::string> variant_url(const FontCatalogEntry& entry, FontVariant variant) {
  switch (variant) {
    case FontVariant::Regular: return entry.download_url;
    case FontVariant::Bold: return entry.bold_url;
    case FontVariant::Italic: return entry.italic_url;
    case FontVariant::BoldItalic: return entry.bold_italic_url;
  }
  return std::nullopt;
}

void add_download(FontManifest& manifest, const FontCatalogEntry& entry, FontVariant variant, const std::string& now) {
  std::string name = filename_of_url(variant_url(entry, variant).value_or(""));
  FontFile file{name, regular_weight(&entry), style_of_filename(name), FontSource::Downloaded};
  // The requested variant overrides what the file name suggested; Regular keeps the guessed style
  // and the weight from the axes.
  if (variant == FontVariant::Bold) file.weight = "700", file.style = "normal";
  if (variant == FontVariant::Italic) file.weight = "400", file.style = "italic";
  if (variant == FontVariant::BoldItalic) file.weight = "700", file.style = "italic";
  auto it = manifest.fonts.find(entry.id);
  if (it == manifest.fonts.end()) {
    manifest.fonts.emplace(entry.id, FontManifestEntry{entry.family, FontSource::Downloaded, {file}, entry.version, now});
    return;
  }
  auto& files = it->second.files;
  // Fetching a listed file again adds no duplicate, and the entry keeps its own source and
  // version.
  bool listed = std::any_of(files.begin(), files.end(), [&](const FontFile& f) { return f.filename == name; });
  if (!listed) files.push_back(std::move(file));
  it->second.downloaded_at = now;
}

}  // namespace mosk::records
