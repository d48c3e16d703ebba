#pragma once
// The user's machine-wide preferences: one JSON object in "settings.json" in
// the application configuration folder, a key per setting, any JSON value.
// No cache: every operation reads the file, every change rewrites it whole
// (keys sorted byte by byte, two-space indentation, no final line end)
// through a temporary file and a rename. Every read-change-write holds one
// process-wide lock. A file that can't be read or parsed is never replaced
// without a copy of it kept beside it first.
//
// The key "cloud_cutout_api_key" is a secret: its value lives in the OS
// credential store, one chunked entry "settings.cloud_cutout_api_key" of the
// account values (platform/keychain.h), never in the file. settings_set writes or
// removes that entry (and drops any member of that name from the file);
// settings_get and "settings:changed" give the interface the key itself,
// which it shows and edits in its settings view.
// A string member that a file written by an older version still holds counts
// as the value while the store has no entry (also while no store can be
// reached), and is moved into the store by the file's next write: written,
// read back and compared, and only then dropped from the file. While the store cannot take it, it
// stays where it is.
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "json/value.h"
#include "platform/shell.h"

namespace mosk::settings {

inline constexpr std::string_view kFileName = "settings.json";
inline constexpr std::string_view kCloudCutoutApiKey = "cloud_cutout_api_key";
// Its entry among the account values in the credential store.
inline constexpr std::string_view kCloudCutoutApiKeyEntry = "settings.cloud_cutout_api_key";

// A failure with the message the caller passes on.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `dir`, created with its parents if missing. Throws Error ("create config
// dir: " and the system's text).
std::filesystem::path ensure_dir(const std::filesystem::path& dir);
// The application configuration folder, created as ensure_dir does.
std::filesystem::path settings_dir(const platform::Shell& shell);

// The file's JSON value; an empty object when it is missing, unreadable, not
// UTF-8 or not JSON. Never fails.
Json read_json_file(const std::filesystem::path& path);

// Writes the value in the settings layout, replacing the file whole. A
// top-level "cloud_cutout_api_key" member of the value is left out; one the
// file holds now moves into the credential store on the way (dropped when the
// store already holds a key), and stays only while the store can't take it. Throws Error ("write settings: " and
// the system's text; "settings.json could not hold the value: " and the
// reader's message for a value nested too deeply, nothing written).
// REQUIRES: file_mutex() held.
void write_json_file(const std::filesystem::path& path, const Json& value);

// The "cloud_cutout_api_key" member of the file as it is now, or none.
std::optional<Json> kept_api_key(const std::filesystem::path& path);

// Puts the JSON value given as text under `key` and rewrites the file, under
// the file lock. For "cloud_cutout_api_key" the value (a string, or null to
// remove it) goes to the credential store instead, and the file is only
// rewritten to drop a member of that name. Throws Error: "parse value: ...",
// "settings is not an object", a key value that is neither a string nor
// null, the credential store's failure (nothing changed then), a value the
// file could not hold, or a write failure. Returns the parsed value.
Json set_json_value(const std::filesystem::path& path, std::string_view key, std::string_view value_text);

// Single-key reads of "settings.json": the member when it is a JSON boolean
// (string), else the default (none). Never fail. get_string of
// "cloud_cutout_api_key" gives the credential store's entry, else the
// file's string member: the key itself, for the one request that sends it.
bool get_bool(const platform::Shell& shell, std::string_view key, bool fallback);
std::optional<std::string> get_string(const platform::Shell& shell, std::string_view key);

// Held by every read-change-write of a settings file; other areas that
// rewrite "settings.json" take it too.
std::mutex& file_mutex();

// "absent", "ok" or "unreadable".
std::string_view file_state(const std::filesystem::path& path);

// The compact JSON text of the member under `key`, "null" when absent; for
// "cloud_cutout_api_key", the stored key as a JSON string ("null" when none).
std::string get_text(const std::filesystem::path& path, std::string_view key);

}  // namespace mosk::settings
