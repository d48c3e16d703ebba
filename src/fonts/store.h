#pragma once
// The font store: the shipped catalogue of downloadable families
// ("fonts-catalog.json") and list of shipped font files ("fonts-bundled.json")
// in the resource folder, and the user's manifest of installed families
// ("fonts-manifest.json") in the application data folder, with the
// downloaded families in per-family folders under its "fonts" folder.
//
// Nothing is cached: every operation reads the files again. The manifest is
// changed only under one process-wide lock held across its load, change and
// write (downloads on worker threads and the synchronous commands overlap),
// and written through a temporary file and a rename, so a crash never leaves
// half a manifest.
//
// Every failure is a dispatch::TextFailure holding the message the
// interface shows.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"
#include "records/fonts.h"
#include "records/replies.h"
#include "util/plain_name.h"

namespace mosk::fonts {

namespace fs = std::filesystem;


// The application data folder; fails with "app_data_dir unavailable" when
// the shell has none.
fs::path data_dir(const platform::Shell& shell);
// application data folder / "fonts", resource folder / "fonts" (the bare
// "fonts" without a resource folder), application data folder / "font-menus".
fs::path downloaded_fonts_dir(const platform::Shell& shell);
fs::path bundled_fonts_dir(const platform::Shell& shell);
fs::path menu_cache_dir(const platform::Shell& shell);
// The two font folders as text; neither is created.
records::FontDirs dirs_get(const platform::Shell& shell);

// The catalogue in file order. Fails with "Cannot read fonts-catalog.json: "
// or "Cannot parse fonts-catalog.json: " and the system's or parser's text.
std::vector<records::FontCatalogEntry> read_catalog(const platform::Shell& shell);

// The manifest as stored (files without a source take their family's). A
// missing or unparsable file is rebuilt from the shipped list and the
// catalogue's versions (the shipped families only), and written
// (a file that can't be parsed is logged "[fonts] manifest corrupt (...),
// rebuilding"). A file that exists but can't be read fails with "Cannot read
// fonts-manifest.json: ".
records::FontManifest load_manifest(const platform::Shell& shell);

// Loads the manifest, lets `change` alter it and writes it back, all under
// the manifest lock; when `change` throws, nothing is written. Write
// failures: "Cannot create app_data_dir: ", "Cannot write fonts-manifest.json: ".
void update_manifest(const platform::Shell& shell, const std::function<void(records::FontManifest&)>& change);

// Removes a downloaded family: its folder (a link is removed, never what it
// points to) and its manifest entry, then emits "font:deleted" with the id.
// Fails with "Font '<id>' not in manifest", "Font '<id>' is bundled and
// cannot be deleted", "Cannot remove font dir: " (the manifest unchanged) or
// "Invalid font id '<id>'" for an id that is not a plain name.
void delete_font(platform::Shell& shell, const std::string& id);

// "Invalid font id '<id>'" unless the id is a plain name.
void require_plain_id(std::string_view id);

}  // namespace mosk::fonts
