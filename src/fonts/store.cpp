/*
 * Loads, rebuilds and changes the manifest of installed font families, and deletes downloaded
 * ones. The public calls take the mutex and hand over to load_locked and write_locked, which
 * expect it held; it is not recursive, so a change callback must not call load_manifest or
 * update_manifest. Loading can also write, because a missing or unusable manifest is rebuilt from
 * the two shipped lists and stored before it is returned.
 */
#include "fonts/store.h"

#include <mutex>
#include <system_error>

#include "dispatch/failure.h"
#include "json/record.h"
#include "util/files.h"
#include "util/log.h"

namespace mosk::fonts {

namespace {

using records::FontManifest;

constexpr std::string_view kManifestFile = "fonts-manifest.json";
constexpr std::string_view kCatalogFile = "fonts-catalog.json";
constexpr std::string_view kBundledFile = "fonts-bundled.json";

// Joins the two pieces as they are, so callers supply the punctuation: "Font 'abc" and "' not in
// manifest" give "Font 'abc' not in manifest".
[[noreturn]] void fail(std::string_view prefix, std::string_view text) {
  throw dispatch::TextFailure(std::string(prefix) + std::string(text));
}

// Held across every load, change and write of the manifest.
std::mutex& manifest_mutex() {
  static std::mutex m;
  return m;
}

fs::path manifest_path(const platform::Shell& shell) { return data_dir(shell) / kManifestFile; }

// A shipped file's text: "Cannot read NAME: " when it can't be read.
std::string read_resource(const platform::Shell& shell, std::string_view name) {
  try {
    return read_file_bytes(shell.resource_dir() / name);
  } catch (const std::system_error& e) {
    fail("Cannot read " + std::string(name) + ": ", e.code().message());
  }
}

template <class T>
T parse_resource(std::string_view name, const std::string& text) {
  try {
    return json::read_text<T>(text);
  } catch (const json::ReadError& e) {
    fail("Cannot parse " + std::string(name) + ": ", e.what());
  }
}

// REQUIRES: manifest_mutex().
void write_locked(const platform::Shell& shell, const FontManifest& manifest) {
  const fs::path path = manifest_path(shell);
  // On a first run the folder may not exist yet, and the write below needs it.
  if (auto ec = create_private_dirs(path.parent_path())) fail("Cannot create app_data_dir: ", ec.message());
  const std::string text = json::to_text(manifest, json::Layout::Pretty);
  try {
    write_file_atomic(path, text, FileAccess::Private);
  } catch (const std::system_error& e) {
    fail("Cannot write fonts-manifest.json: ", e.code().message());
  }
}

// REQUIRES: manifest_mutex().
FontManifest load_locked(const platform::Shell& shell) {
  const fs::path path = manifest_path(shell);
  // Stays empty when the file is missing, which leads to a rebuild; a file that exists but fails
  // to read throws instead, so it is not overwritten.
  std::optional<std::string> text;
  try {
    text = read_file_if_present(path);
  } catch (const std::system_error& e) {
    fail("Cannot read fonts-manifest.json: ", e.code().message());
  }
  if (text) {
    // The shipped files are read only when the manifest has to be rebuilt.
    records::LoadedManifest read = records::load_manifest(text, {}, {});
    // The manifest is a member of read, not a local variable, so without the explicit move the
    // return would copy it.
    if (!read.rebuilt) return std::move(read.manifest);
    // The record's line carries its "[fonts] " tag; log_line adds its own.
    std::string_view line = *read.log_line;
    if (line.starts_with("[fonts] ")) line.remove_prefix(8);
    log_line("fonts", line);
  }
  // Both lists are read and parsed before anything is written, so a failure here leaves the
  // manifest file as it was.
  const auto bundled =
      parse_resource<std::vector<records::BundledEntry>>(kBundledFile, read_resource(shell, kBundledFile));
  const auto catalog = read_catalog(shell);
  FontManifest manifest = records::build_manifest(bundled, catalog);
  write_locked(shell, manifest);
  return manifest;
}

}  // namespace

void require_plain_id(std::string_view id) {
  if (!is_plain_name(id)) fail("Invalid font id '" + std::string(id), "'");
}

fs::path data_dir(const platform::Shell& shell) {
  const fs::path& dir = shell.config_dir();
  // An empty folder would make the joined paths relative to the working directory.
  if (dir.empty()) throw dispatch::TextFailure("app_data_dir unavailable");
  return dir;
}

fs::path downloaded_fonts_dir(const platform::Shell& shell) { return data_dir(shell) / "fonts"; }
fs::path bundled_fonts_dir(const platform::Shell& shell) { return shell.resource_dir() / "fonts"; }
fs::path menu_cache_dir(const platform::Shell& shell) { return data_dir(shell) / "font-menus"; }

records::FontDirs dirs_get(const platform::Shell& shell) {
  return {path_text(bundled_fonts_dir(shell)), path_text(downloaded_fonts_dir(shell))};
}

std::vector<records::FontCatalogEntry> read_catalog(const platform::Shell& shell) {
  return parse_resource<std::vector<records::FontCatalogEntry>>(kCatalogFile, read_resource(shell, kCatalogFile));
}

FontManifest load_manifest(const platform::Shell& shell) {
  // Needed for a plain load too, since load_locked may write a rebuilt manifest.
  std::lock_guard lock(manifest_mutex());
  return load_locked(shell);
}

void update_manifest(const platform::Shell& shell, const std::function<void(FontManifest&)>& change) {
  std::lock_guard lock(manifest_mutex());
  FontManifest manifest = load_locked(shell);
  change(manifest);
  write_locked(shell, manifest);
}

void delete_font(platform::Shell& shell, const std::string& id) {
  update_manifest(shell, [&](FontManifest& manifest) {
    // The iterator stays valid until the erase, because nothing in between alters the map.
    auto it = manifest.fonts.find(id);
    if (it == manifest.fonts.end()) fail("Font '" + id, "' not in manifest");
    if (it->second.source == records::FontSource::Bundled) fail("Font '" + id, "' is bundled and cannot be deleted");
    // Checked after the look-up, so an unknown id keeps its message; only a
    // plain name is joined to the folder.
    require_plain_id(id);
    std::error_code ec;
    // remove_all removes a link itself, never what it points to, and does
    // not follow links inside the folder.
    fs::remove_all(downloaded_fonts_dir(shell) / id, ec);
    // A folder that is already gone counts as no error, so its entry can still be deleted.
    if (ec) fail("Cannot remove font dir: ", ec.message());
    manifest.fonts.erase(it);
  });
  // Sent after the manifest is written and the lock released, so a listener can load the new
  // state.
  shell.emit("font:deleted", Json(id));
}

}  // namespace mosk::fonts
