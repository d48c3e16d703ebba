#pragma once
// The fresh-start backup file "fresh-start-backup.json": the user's three
// files, each as Base64 of its exact bytes (none when the file did not
// exist), and the interface's local storage, as one record.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "json/record.h"

namespace mosk::fresh_start {

inline constexpr std::string_view kBackupFormat = "mosk-fresh-start-backup";
inline constexpr uint32_t kBackupVersion = 1;

struct BackupFiles {
  std::optional<std::string> settings_json;  // Base64
  std::optional<std::string> recent_json;    // Base64
  std::optional<std::string> learn_db;       // Base64
  bool operator==(const BackupFiles&) const = default;
};

struct Backup {
  std::string format;
  uint32_t version = 0;
  int64_t created_at = 0;  // milliseconds since 1970
  BackupFiles files;
  std::map<std::string, std::string> local_storage;  // keys in byte order
  bool operator==(const Backup&) const = default;
};

inline auto json_record(json::Tag<BackupFiles>) {
  return json::record<BackupFiles>("BackupFiles", json::field("settings_json", &BackupFiles::settings_json),
                                   json::field("recent_json", &BackupFiles::recent_json),
                                   json::field("learn_db", &BackupFiles::learn_db));
}

inline auto json_record(json::Tag<Backup>) {
  return json::record<Backup>("Backup", json::field("format", &Backup::format),
                              json::field("version", &Backup::version),
                              json::field("created_at", &Backup::created_at), json::field("files", &Backup::files),
                              json::field("local_storage", &Backup::local_storage));
}

}  // namespace mosk::fresh_start
