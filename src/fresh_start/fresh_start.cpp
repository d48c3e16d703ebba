/*
 * Saves the user's settings, recent list and learn.db into one backup file, resets them, and later
 * puts them back. begin changes none of the three until the backup has been read back and
 * compared; it then writes the settings first, with a mark that bars a second begin and the
 * deletion of the backup. restore checks the whole backup before its first write, and replacing
 * the settings takes the mark away. The backup file itself stays until delete_backup.
 */
#include "fresh_start/fresh_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "settings/settings.h"
#include "json/record.h"
#include "json/writer.h"
#include "learn/store.h"
#include "recent/store.h"
#include "util/base64.h"
#include "util/debug_text.h"
#include "util/files.h"

namespace mosk::fresh_start {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kActiveKey = "fresh_start_active";
constexpr std::string_view kTelemetryInternalKey = "telemetry_internal";
constexpr std::string_view kNotReadable = "settings.json cannot be read, so nothing was changed";
constexpr std::string_view kAlreadyActive = "Mosk is already started as a new user. Restore your settings first.";
constexpr std::string_view kNotSame = "the backup did not read back the same, so nothing was changed";

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

int valid_sextet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Why strict Base64 decoding refused a text.
std::string base64_refusal(std::string_view text) {
  // Meant for a text the decoder has already refused, so what passes the other checks is put down
  // to the last symbol. "AB=C" gives padding at offset 2, where "=" stands before more data; "ABC"
  // gives length 3; "A===" gives padding at offset 4 - 3 = 1. "AB==" gives last symbol at offset 4
  // - 2 - 1 = 1, because the unused low bits of "B" are not zero.
  size_t pad = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '=') {
      ++pad;
      continue;
    }
    if (!valid_sextet(c)) return "invalid byte " + debug_quote(std::string_view(&text[i], 1)) + " at offset " + std::to_string(i);
    if (pad > 0) return "invalid padding at offset " + std::to_string(i - 1);
  }
  if (text.size() % 4 != 0) return "invalid length " + std::to_string(text.size());
  if (pad > 2) return "invalid padding at offset " + std::to_string(text.size() - pad);
  return "invalid last symbol at offset " + std::to_string(text.size() - pad - 1);
}

std::string decode_or_fail(const std::string& text) {
  auto bytes = base64_decode(text);
  if (!bytes) throw Failure("backup is damaged: " + base64_refusal(text));
  return std::move(*bytes);
}

std::optional<std::string> encode(const std::optional<std::string>& bytes) {
  // None and empty stay apart: a missing file is saved as none and later removed, an empty file as
  // an empty text and later written back empty.
  if (!bytes) return std::nullopt;
  return base64_encode(*bytes);
}

bool is_active(const Json& settings) {
  auto it = settings.find(kActiveKey);
  return it != settings.end() && it->is_boolean() && it->get<bool>();
}

// Removes a file (never a folder); a file that is not there is no failure.
void remove_if_present(const fs::path& path, std::string_view prefix) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    throw Failure(std::string(prefix) + path.string() + ": " + errno_text(errno));
}

// The settings bytes as the backup saves them: without the API key, which
// belongs in the credential store and is never written to a file.
std::optional<std::string> settings_to_save(const std::optional<std::string>& bytes, const Json& settings) {
  // Without the key the exact bytes are kept, so a restore can return the file byte for byte. With
  // it the object is written anew, sorted and pretty, and the old layout is not kept.
  if (!bytes || !settings.contains(kApiKeySetting)) return bytes;
  Json copy = settings;
  copy.erase(std::string(kApiKeySetting));
  return settings_text(std::move(copy));
}

std::string settings_layout(Json object) {
  json::sort_keys(object);
  return json::write_json(object, json::Layout::Pretty);
}

// The settings bytes a restore writes: the saved ones, with the API key
// member the file holds now put back (the backup never holds it). None
// means the file is removed.
std::optional<std::string> restored_settings(const std::optional<std::string>& saved, const fs::path& path) {
  auto kept = settings::kept_api_key(path);
  if (!kept) return saved;
  // With a key in the file but no saved settings, the result is an object holding the key alone,
  // so the file is rewritten and not removed.
  Json object = Json::object();
  if (saved) {
    try {
      object = json::parse(*saved);
    } catch (const json::ReadError&) {
      return saved;  // never written by a fresh start; restored as it was
    }
    if (!object.is_object()) return saved;
  }
  object[std::string(kApiKeySetting)] = std::move(*kept);
  return settings_layout(std::move(object));
}

void clear_learn_progress(const fs::path& path) {
  // Declared outside the try so the connection outlives it, which lets opening and clearing fail
  // with different texts.
  std::optional<db::Connection> conn;
  try {
    conn.emplace(learn::connect(path));
  } catch (const db::SqliteError& e) {
    throw Failure(err_open_learn_db(e));
  }
  try {
    conn->exec("DELETE FROM learn_progress;");
  } catch (const db::SqliteError& e) {
    throw Failure(err_clear_learn_progress(e));
  }
}

}  // namespace

Paths paths(const fs::path& config_dir) {
  return Paths{config_dir / "settings.json", config_dir / "recent.json", learn::db_path_in(config_dir),
               config_dir / "fresh-start-backup.json"};
}

std::optional<std::string> read_if_present(const fs::path& path) {
  try {
    return read_file_if_present(path);
  } catch (const std::system_error& e) {
    throw Failure("read " + path.string() + ": " + e.code().message());
  }
}

Json settings_object(const std::optional<std::string>& bytes) {
  if (!bytes) return Json::object();
  Json v;
  try {
    v = json::parse(*bytes);
  } catch (const json::ReadError&) {
    throw Failure(std::string(kNotReadable));
  }
  if (!v.is_object()) throw Failure(std::string(kNotReadable));
  return v;
}

std::string settings_text(Json object) {
  object.erase(std::string(kApiKeySetting));
  return settings_layout(std::move(object));
}

void replace_file(const fs::path& target, std::string_view bytes) {
  fs::path temp = target;
  // "settings.json" becomes "settings.fresh-start.tmp" in the same folder, so the rename stays
  // within one file system. The bytes are written durably before it, so a crash does not leave the
  // target half written.
  temp.replace_extension("fresh-start.tmp");
  try {
    write_file_bytes(temp, bytes, FileSync::Durable, FileAccess::Private);
  } catch (const std::system_error& e) {
    throw Failure("write " + temp.string() + ": " + e.code().message());
  }
  if (std::rename(temp.c_str(), target.c_str()) != 0)
    throw Failure("replace " + target.string() + ": " + errno_text(errno));
}

Backup read_backup(const fs::path& path) {
  std::string text;
  try {
    text = read_file_bytes(path);
  } catch (const std::system_error& e) {
    throw Failure("read backup: " + e.code().message());
  }
  Backup backup;
  try {
    backup = json::read_text<Backup>(text);
  } catch (const json::ReadError& e) {
    throw Failure(std::string("backup is damaged: ") + e.what());
  }
  if (backup.format != kBackupFormat) throw Failure("not a Mosk fresh-start backup");
  // The decoded bytes are dropped; decoding here finds damage in any of the three before restore
  // has written the first.
  for (const auto* member : {&backup.files.settings_json, &backup.files.recent_json, &backup.files.learn_db})
    decode_saved(*member);
  return backup;
}

std::optional<std::string> decode_saved(const std::optional<std::string>& member) {
  if (!member) return std::nullopt;
  return decode_or_fail(*member);
}

Status compute_status(const Paths& p) {
  Status s;
  try {
    s.created_at = read_backup(p.backup).created_at;
  } catch (const std::exception&) {
  }
  // A try of its own, so a damaged backup does not hide that a fresh start is active. A backup
  // that exists but has no created_at is one that could not be read or checked.
  try {
    s.active = is_active(settings_object(read_if_present(p.settings)));
  } catch (const std::exception&) {
  }
  std::error_code ec;
  s.backup_exists = fs::exists(p.backup, ec);
  return s;
}

Json status_json(const Status& s) {
  return Json{{"backup_exists", s.backup_exists},
              {"active", s.active},
              {"created_at", s.created_at ? Json(*s.created_at) : Json(nullptr)}};
}

std::string err_open_learn_db(const db::SqliteError& e) { return std::string("open learn.db: ") + e.what(); }
std::string err_clear_learn_progress(const db::SqliteError& e) {
  return std::string("clear learn progress: ") + e.what();
}

int64_t millis_since_epoch(Timestamp t) { return t.unix_nanos < 0 ? 0 : t.unix_nanos / 1'000'000; }

void begin(const Paths& p, const std::map<std::string, std::string>& local_storage, int64_t created_at,
           const std::function<void()>& after_backup_written) {
  // Lock order: settings, then the recent list.
  std::unique_lock settings_lock(settings::file_mutex());
  std::lock_guard recent_lock(recent::file_mutex());
  const auto settings_bytes = read_if_present(p.settings);
  const auto recent_bytes = read_if_present(p.recent);
  const auto learn_bytes = read_if_present(p.learn);

  Json settings = settings_object(settings_bytes);
  // A second start would replace the backup of the user's own settings with one of the reset
  // files.
  if (is_active(settings)) throw Failure(std::string(kAlreadyActive));

  const auto saved_settings = settings_to_save(settings_bytes, settings);
  Backup backup{std::string(kBackupFormat),
                kBackupVersion,
                created_at,
                BackupFiles{encode(saved_settings), encode(recent_bytes), encode(learn_bytes)},
                local_storage};
  replace_file(p.backup, json::to_text(backup, json::Layout::Pretty));
  if (after_backup_written) after_backup_written();

  const Backup read_back = read_backup(p.backup);
  if (!(read_back == backup)) throw Failure(std::string(kNotSame));
  const std::pair<const std::optional<std::string>*, const std::optional<std::string>*> copies[] = {
      {&read_back.files.settings_json, &saved_settings},
      {&read_back.files.recent_json, &recent_bytes},
      {&read_back.files.learn_db, &learn_bytes},
  };
  // The comparison above covers the encoded record; this one checks the decoded bytes against
  // those first read, so an encoding fault is caught as well.
  for (const auto& [member, original] : copies) {
    if (decode_saved(*member) != *original) throw Failure(std::string(kNotSame));
  }

  // The backup holds everything; the reset starts.
  for (auto key : kResetKeys) settings.erase(std::string(key));
  settings[std::string(kActiveKey)] = true;
  settings[std::string(kTelemetryInternalKey)] = true;
  // Once this is written the active mark is on disk. If a later step fails, the backup is complete
  // and restore can still undo the reset.
  replace_file(p.settings, settings_layout(std::move(settings)));  // with the file's API key member
  settings_lock.unlock();
  // Files that did not exist are not created here. The database is cleared in place, not replaced.
  if (recent_bytes) replace_file(p.recent, kEmptyRecent);
  if (learn_bytes) clear_learn_progress(p.learn);
}

std::map<std::string, std::string> restore(const Paths& p) {
  Backup backup = read_backup(p.backup);
  const std::pair<const fs::path*, const std::optional<std::string>*> saved[] = {
      {&p.settings, &backup.files.settings_json},
      {&p.recent, &backup.files.recent_json},
      {&p.learn, &backup.files.learn_db},
  };
  for (const auto& [target, member] : saved) {
    // The locks live for one turn of the loop and at most one is taken, so this cannot clash with
    // the lock order in begin. learn.db takes neither.
    std::unique_lock settings_lock(settings::file_mutex(), std::defer_lock);
    std::unique_lock recent_lock(recent::file_mutex(), std::defer_lock);
    if (target == &p.settings) settings_lock.lock();
    if (target == &p.recent) recent_lock.lock();
    auto bytes = decode_saved(*member);
    // Runs under the settings lock, which keeps other holders of that mutex from changing the key
    // between this read and the replacement.
    if (target == &p.settings) bytes = restored_settings(bytes, p.settings);
    // None means the file did not exist at the fresh start, and for the settings also that no key
    // has to be kept.
    if (!bytes) {
      remove_if_present(*target, "remove ");
      continue;
    }
    replace_file(*target, *bytes);
  }
  return std::move(backup.local_storage);
}

void delete_backup(const Paths& p) {
  // While the mark is set, the settings file holds the reset state and the backup holds what
  // restore needs to undo it.
  if (compute_status(p).active) throw Failure("Restore your settings before deleting the backup.");
  if (::unlink(p.backup.c_str()) != 0 && errno != ENOENT) throw Failure("delete backup: " + errno_text(errno));
}

}  // namespace mosk::fresh_start
