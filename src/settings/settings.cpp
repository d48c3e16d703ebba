#include "settings/settings.h"

#include <fstream>
#include <sstream>

#include "platform/keychain.h"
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

enum class Taken { None, Moved, Dropped };

// REQUIRES: file_mutex(). A "cloud_cutout_api_key" member an older file
// still holds leaves `object`, moved into the credential store when that has
// no entry yet: the store's entry is the value whenever there is one, so a
// member beside it is an outdated copy. A string member stays only while the
// store can't take it, so the key is never lost.
Taken take_key_into_store(Json& object) {
  auto it = object.find(std::string(kCloudCutoutApiKey));
  if (it == object.end()) return Taken::None;
  if (!it->is_string()) {  // no key at all: nothing to keep
    object.erase(it);
    return Taken::None;
  }
  if (!platform::keychain_get(kCloudCutoutApiKeyEntry)) {
    const std::string member = it->get<std::string>();
    if (Expected<void> written = platform::keychain_set(kCloudCutoutApiKeyEntry, member); !written) {
      log_line("settings", "cloud_cutout_api_key stays in settings.json for now: " + written.error());
      return Taken::None;
    }
    if (platform::keychain_get(kCloudCutoutApiKeyEntry) != member) {
      log_line("settings", "cloud_cutout_api_key stays in settings.json for now: the credential store did not give "
                           "it back unchanged");
      return Taken::None;
    }
    object.erase(it);
    return Taken::Moved;
  }
  object.erase(it);
  return Taken::Dropped;
}

// REQUIRES: file_mutex(). Writes the object, with an older file's API key
// member moved into the credential store (or dropped) on the way.
void write_object(const std::filesystem::path& path, Json object) {
  const Taken taken = object.is_object() ? take_key_into_store(object) : Taken::None;
  write_layout(path, std::move(object));
  if (taken == Taken::Moved) log_line("settings", "moved cloud_cutout_api_key into the credential store");
  if (taken == Taken::Dropped)
    log_line("settings", "dropped cloud_cutout_api_key from settings.json: the credential store holds the key");
}

// The API key: the credential store's entry, else the file's string member.
std::optional<std::string> api_key(const Json& file_value) {
  std::optional<std::string> member;
  if (file_value.is_object()) {
    auto it = file_value.find(std::string(kCloudCutoutApiKey));
    if (it != file_value.end() && it->is_string()) member = it->get<std::string>();
  }
  std::optional<std::string> stored = platform::keychain_get(kCloudCutoutApiKeyEntry);
  return stored ? stored : member;
}

// settings_set of the API key: the value goes to the credential store (null
// removes it) and a member of that name leaves the file. A store that fails
// changes nothing.
void set_api_key(const std::filesystem::path& path, Loaded current, const Json& value) {
  if (!value.is_string() && !value.is_null())
    throw Error("cloud_cutout_api_key must be a string, or null to remove it");
  Expected<void> done = value.is_null() ? platform::keychain_remove(kCloudCutoutApiKeyEntry)
                                        : platform::keychain_set(kCloudCutoutApiKeyEntry, value.get<std::string>());
  if (!done) throw Error(done.error());
  if (current.state == State::Ok && current.value.erase(std::string(kCloudCutoutApiKey)) > 0)
    write_layout(path, std::move(current.value));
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
  write_object(path, std::move(out));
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
  if (key == kCloudCutoutApiKey) {
    set_api_key(path, std::move(current), parsed);
    return parsed;
  }
  if (current.state == State::Unreadable) keep_unreadable_copy(path, "settings");
  // The object read holds the file's own API key member, which stays unless
  // it moves into the credential store now.
  current.value[std::string(key)] = parsed;
  write_object(path, std::move(current.value));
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
  if (key == kCloudCutoutApiKey) {
    const std::optional<std::string> stored = api_key(v);
    return json::write_json(stored ? Json(*stored) : Json());
  }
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
    if (key == kCloudCutoutApiKey) return api_key(v);
    auto it = v.is_object() ? v.find(std::string(key)) : v.end();
    if (v.is_object() && it != v.end() && it->is_string()) return it->get<std::string>();
  } catch (const Error&) {
  }
  return std::nullopt;
}

}  // namespace mosk::settings
