#include "settings/settings.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include "json/convert.h"
#include "json/record.h"
#include "json/writer.h"
#include "util/files.h"
#include "util/log.h"
#include "util/unicode.h"

namespace mosk::settings {

namespace {

enum class State { Absent, Ok, Unreadable };

struct Loaded {
  State state = State::Absent;
  Json value = Json::object();
};

// The file as the readers see it: Unreadable covers a file that exists but
// can't be read, isn't UTF-8 or isn't JSON; its value is then {}.
Loaded load(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return {};
  auto bytes = read_file(path);
  if (!bytes || !is_valid_utf8(*bytes)) return {State::Unreadable, Json::object()};
  try {
    return {State::Ok, json::parse(*bytes)};
  } catch (const std::exception&) {
    return {State::Unreadable, Json::object()};
  }
}

// Copies a file that failed to read beside it before anything replaces it.
void keep_unreadable_copy(const std::filesystem::path& path) {
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  auto copy = path;
  copy += ".unreadable-" + std::to_string(millis);
  std::error_code ec;
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::none, ec);
  if (ec) throw Error("keep a copy of the unreadable " + path.filename().string() + ": " + ec.message());
  log_line("settings", path.filename().string() + " could not be read; kept a copy as " + copy.string());
}

std::string parse_failure_text(const std::exception& e) { return e.what(); }

// Writes the object exactly as given, in the settings layout, once it is
// sure to read back: a value the reader would refuse (nested one level too
// deep once inside the file's object) is refused and nothing is written.
void write_layout(const std::filesystem::path& path, Json out) {
  json::sort_keys(out);
  std::string text = json::write_json(out, json::Layout::Pretty);
  try {
    json::parse(text);
  } catch (const std::exception& e) {
    throw Error("settings.json could not hold the value: " + parse_failure_text(e));
  }
  try {
    write_file_atomic(path, text, FileAccess::Private);
  } catch (const std::system_error& e) {
    throw Error("write settings: " + e.code().message());
  }
}

}  // namespace

std::mutex& file_mutex() {
  static std::mutex m;
  return m;
}

std::filesystem::path settings_dir(const platform::Shell& shell) { return ensure_dir(shell.config_dir()); }

std::filesystem::path ensure_dir(const std::filesystem::path& dir) {
  if (auto ec = create_private_dirs(dir)) throw Error("create config dir: " + ec.message());
  return dir;
}

Json read_json_file(const std::filesystem::path& path) { return load(path).value; }

void write_json_file(const std::filesystem::path& path, const Json& value) {
  Json out = value;
  if (out.is_object()) {
    if (out.contains(kCloudCutoutApiKey)) out.erase(std::string(kCloudCutoutApiKey));
    if (auto kept = kept_api_key(path)) out[std::string(kCloudCutoutApiKey)] = std::move(*kept);
  }
  write_layout(path, std::move(out));
}

std::optional<Json> kept_api_key(const std::filesystem::path& path) {
  Loaded current = load(path);
  if (current.state != State::Ok || !current.value.is_object()) return std::nullopt;
  auto it = current.value.find(std::string(kCloudCutoutApiKey));
  if (it == current.value.end()) return std::nullopt;
  return *it;
}

Json set_json_value(const std::filesystem::path& path, std::string_view key, std::string_view value_text) {
  std::lock_guard lock(file_mutex());
  Loaded current = load(path);
  Json parsed;
  try {
    parsed = json::parse(value_text);
  } catch (const std::exception& e) {
    throw Error("parse value: " + parse_failure_text(e));
  }
  if (!current.value.is_object()) throw Error("settings is not an object");
  if (key == kCloudCutoutApiKey && !parsed.is_null())
    throw Error(
        "cloud_cutout_api_key is kept in the system credential store, which this version cannot reach yet; "
        "the key was not saved");
  if (current.state == State::Unreadable) keep_unreadable_copy(path);
  // The object read holds the file's own API key member, which stays as it
  // is unless this call removes it.
  if (parsed.is_null() && key == kCloudCutoutApiKey) {
    current.value.erase(std::string(key));
  } else {
    current.value[std::string(key)] = parsed;
  }
  write_layout(path, std::move(current.value));
  return parsed;
}

std::string_view file_state(const std::filesystem::path& path) {
  Loaded l = load(path);
  if (l.state == State::Absent) return "absent";
  if (l.state == State::Unreadable || !l.value.is_object()) return "unreadable";
  return "ok";
}

std::string get_text(const std::filesystem::path& path, std::string_view key) {
  Json v = read_json_file(path);
  if (!v.is_object()) return "null";
  auto it = v.find(std::string(key));
  if (it == v.end()) return "null";
  return json::write_json(*it);
}

bool get_bool(const platform::Shell& shell, std::string_view key, bool fallback) {
  try {
    Json v = read_json_file(settings_dir(shell) / kFileName);
    auto it = v.is_object() ? v.find(std::string(key)) : v.end();
    if (v.is_object() && it != v.end() && it->is_boolean()) return it->get<bool>();
  } catch (const Error&) {
  }
  return fallback;
}

std::optional<std::string> get_string(const platform::Shell& shell, std::string_view key) {
  try {
    Json v = read_json_file(settings_dir(shell) / kFileName);
    auto it = v.is_object() ? v.find(std::string(key)) : v.end();
    if (v.is_object() && it != v.end() && it->is_string()) return it->get<std::string>();
  } catch (const Error&) {
  }
  return std::nullopt;
}

}  // namespace mosk::settings
