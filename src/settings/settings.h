#pragma once
// The user's machine-wide preferences: one JSON object in "settings.json" in
// the application configuration folder, a key per setting, any JSON value.
// No cache: every operation reads the file, every change rewrites it whole
// (keys sorted byte by byte, two-space indentation, no final line end)
// through a temporary file and a rename. Every read-change-write holds one
// process-wide lock. A file that can't be read or parsed is never replaced
// without a copy of it kept beside it first.
//
// The key "cloud_cutout_api_key" belongs in the credential store, not in a
// file: a member of that name is never written, and storing a value under it
// is refused until the credential store exists. A member an older file holds
// still reads as the value.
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
// top-level "cloud_cutout_api_key" member is left out. Throws Error
// ("write settings: " and the system's text).
void write_json_file(const std::filesystem::path& path, const Json& value);

// Puts the JSON value given as text under `key` and rewrites the file, under
// the file lock. Throws Error: "parse value: ...", "settings is not an
// object", the refusal of the credential key, or a write failure. Returns the
// parsed value.
Json set_json_value(const std::filesystem::path& path, std::string_view key, std::string_view value_text);

// Single-key reads of "settings.json": the member when it is a JSON boolean
// (string), else the default (none). Never fail.
bool get_bool(const platform::Shell& shell, std::string_view key, bool fallback);
std::optional<std::string> get_string(const platform::Shell& shell, std::string_view key);

// Held by every read-change-write of a settings file; other areas that
// rewrite "settings.json" take it too.
std::mutex& file_mutex();

// "absent", "ok" or "unreadable".
std::string_view file_state(const std::filesystem::path& path);

// The compact JSON text of the member under `key`, "null" when absent.
std::string get_text(const std::filesystem::path& path, std::string_view key);

}  // namespace mosk::settings
