#pragma once
// "Start as a new user": back up "settings.json", "recent.json" and
// "learn.db" with the interface's local storage into
// "fresh-start-backup.json", check the backup by reading it back, and only
// then reset those files; later write them back from the backup.
//
// Every routine that can fail throws Failure, whose what() is the text the
// interface receives. Files are replaced through "<name>.fresh-start.tmp"
// and a rename, so each is either wholly old or wholly new.
//
// "cloud_cutout_api_key" belongs in the credential store: the backup's copy
// of the settings leaves it out, and a member that "settings.json" still
// holds (one the store could not take yet) stays in that file as it is
// through a fresh start and a restore.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "settings/settings.h"
#include "db/sqlite.h"
#include "fresh_start/backup.h"
#include "json/value.h"
#include "util/time.h"

namespace mosk::fresh_start {

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kApiKeySetting = settings::kCloudCutoutApiKey;

// The settings keys a fresh start removes, in the order it removes them.
inline constexpr std::string_view kResetKeys[] = {
    "onboarding_welcome_seen", "learn_start_done",       "hide_learn",         "test_mode",
    "tools_enabled",           "tools_enabled_migrated", "tools_note_pending", "tool_order",
    "example_seeded",          "telemetry_asked",        "telemetry_consent",  "telemetry_installed_at",
    "telemetry_session_count", "mosk_session_count",     "desk_home",          "desk_home_migrated_v1",
    "show_tips",               "tips_paused",            "tips_upgrade_done",  "tips_use_minutes",
    "tips_clip_arrived",
};

// An empty recent-projects list as the recent-projects file holds it.
inline constexpr std::string_view kEmptyRecent = "{\n  \"entries\": []\n}";

struct Paths {
  std::filesystem::path settings;  // settings.json
  std::filesystem::path recent;    // recent.json
  std::filesystem::path learn;     // learn.db
  std::filesystem::path backup;    // fresh-start-backup.json
};

// The four paths in the configuration folder (settings::settings_dir).
Paths paths(const std::filesystem::path& config_dir);

// The whole file; none when it does not exist.
std::optional<std::string> read_if_present(const std::filesystem::path& path);
// The settings as an object; none gives an empty object.
Json settings_object(const std::optional<std::string>& bytes);
// An object in the layout of the settings file: pretty, keys in byte order,
// without the API key (what the backup saves).
std::string settings_text(Json object);
void replace_file(const std::filesystem::path& target, std::string_view bytes);
// Reads and checks the backup file.
Backup read_backup(const std::filesystem::path& path);
// The bytes of one saved copy; none for none.
std::optional<std::string> decode_saved(const std::optional<std::string>& member);

struct Status {
  bool backup_exists = false;
  bool active = false;
  std::optional<int64_t> created_at;
};
// Never fails.
Status compute_status(const Paths& paths);
// {"backup_exists", "active", "created_at"}
Json status_json(const Status& status);

std::string err_open_learn_db(const db::SqliteError& e);
std::string err_clear_learn_progress(const db::SqliteError& e);

// Milliseconds since 1970 (rounded down); 0 before 1970.
int64_t millis_since_epoch(Timestamp t);

// Backs up and resets. `after_backup_written` runs between writing the
// backup and reading it back (a seam for tests).
void begin(const Paths& paths, const std::map<std::string, std::string>& local_storage, int64_t created_at,
           const std::function<void()>& after_backup_written = {});
// Writes the saved files back and gives the saved local storage.
std::map<std::string, std::string> restore(const Paths& paths);
void delete_backup(const Paths& paths);

}  // namespace mosk::fresh_start
