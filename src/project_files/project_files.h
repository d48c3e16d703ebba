#pragma once
// The project file operations behind file_new, file_open and file_save_as,
// shared with the command that creates a file from a template.
#include <filesystem>
#include <optional>
#include <string>

#include "records/replies.h"
#include "db/sqlite.h"

namespace mosk::project_files {

// The first rows of a new file (meta, local user, project, scheme,
// presentation, version) in one transaction. Throws db::SqliteError.
void seed_new_project(db::Connection& conn, const std::string& project_name);

// Sets project.language to the trimmed tag when it is 1 to 16 ASCII letters,
// digits or '-'; any other tag, or none, changes nothing.
void apply_project_language(db::Connection& conn, const std::optional<std::string>& language);

// The reply for a writable file at the supported version.
records::OpenedProject open_project_info(db::Connection& conn, const std::string& path);

// Copies a file whose user_version is below the supported one to
// "<path>.bak-v<version>" before it is migrated (before its identity is
// checked, so a file the check refuses keeps its copy, like every open that
// failed); returns the copy's path. The copy is the database as SQLite
// reads it, with what a write-ahead log beside the file holds (another
// program's connection, a crash), so it is the version its name gives; it
// appears under its name only whole (temporary name, flush, rename).
// Throws std::system_error ENOSPC when the disk has no room for the copy,
// so that nothing is migrated, and db::DamagedFile for an incomplete file
// (db::refuse_incomplete_file; the pages of a file longer than its header
// counts are checked here only when it is copied, else by the open next);
// any other trouble is logged and gives none.
std::optional<std::string> backup_before_migrate(const std::string& path);

// "data:image/jpeg;base64,..." of a 96 x 96 JPEG made from the project's
// cover picture (recent::cover_image_bytes), or none. Never fails: an
// unreadable or oversized picture gives none.
std::optional<std::string> cover_thumb_data_url(db::Connection& conn);

// Where a path stands. Present: its metadata can be read. Unreachable: the
// place that should hold it is gone (on Linux: the top-level folder, or the
// mount folder under /media/<name>, /mnt/<name> or /run/media/<user>/<name>,
// cannot be read). Missing: anything else, including every relative path.
enum class PathState { Present, Missing, Unreachable };
PathState classify_path(const std::string& path);

// Removes what killed processes left in the folder of the project file at
// `path` while they wrote a project file there: the staged files of a new
// file or a save-as copy (see StagedFile) and safety copies caught before
// their rename ("<file>.bak-v<N>.tmp-<pid>-<n>", backup_before_migrate),
// with SQLite's journals beside them; those of running processes stay.
// Returns how many files were removed; never fails.
size_t remove_stale_copies_beside(const std::string& path);

// As remove_stale_copies_beside, in the folders of the recent projects; a
// folder that is gone is passed over.
size_t remove_stale_copies_beside_recent(const std::filesystem::path& config_dir);

// Why a file the user named may not be replaced by a new project file, or
// none: only nothing, a regular file or a symbolic link (which is replaced,
// never followed) may stand at the path. A folder gives the system's text
// ("Is a directory"), a FIFO, socket or device "not a regular file".
std::optional<std::string> replace_refusal(const std::string& path);

// Why a project file may not be written at `path`, or none: the program's
// own stores and settings live in the configuration folder (the library
// inbox, the credentials, "settings.json", the search index), and a file
// written over one of them, or beside them, would take its place. The folder
// holding `path` is compared by its real location, so a link to it or a
// ".." spelling is caught too; a link at `path` itself is replaced, never
// followed, so its target does not count. The text names the path.
std::optional<std::string> config_folder_refusal(const std::string& path, const std::filesystem::path& config_dir);

// A project file built under a temporary name beside its target and renamed
// over it once complete, so the target holds the old file (or nothing) or
// the complete new one, never a part. Until place() succeeds, destruction
// removes the temporary file and the journal files beside it. Staging also
// removes what killed processes staged in the target's folder: the target's
// own staged files and those of every project file (".mosk") there, and
// safety copies caught part-way (remove_stale_copies_beside).
class StagedFile {
 public:
  explicit StagedFile(const std::string& target);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  const std::string& path() const { return path_; }
  // Flushes the finished file to disk, removes the target's own stale
  // journal files (SQLite would replay them into the new file) and renames
  // the file over the target. No connection may be open on path(). Throws
  // std::system_error; the target is then as it was.
  void place();

 private:
  std::string target_;
  std::string path_;
  bool placed_ = false;
};

}  // namespace mosk::project_files
