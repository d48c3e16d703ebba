#pragma once
// Whole-file reads and writes.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <string_view>
#include <system_error>

namespace mosk {

// The file's bytes, or nullopt when it is missing or cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// For callers that pass the system's error on: these throw std::system_error
// whose code() carries the errno, code().message() being the system's text
// ("No such file or directory").
std::string read_file_bytes(const std::filesystem::path& path);
// As read_file_bytes, but a file that does not exist gives none.
std::optional<std::string> read_file_if_present(const std::filesystem::path& path);
enum class FileSync {
  None,
  Durable,  // on disk before returning (fsync), as a file about to replace another must be
};
// Who may read a file written here. Private: the user alone (0600), for the
// configuration folder's files; Shared: as the umask allows (0644 at most).
enum class FileAccess { Shared, Private };

// Writes every byte to a file made new at `path`: the temporary file of a
// caller that renames it into place, or a file in a folder it has just made.
// Whatever stands at `path` and is not a folder (a file a killed writer
// left, a symbolic link, a FIFO) is removed first, never followed or opened;
// the file is then created with O_EXCL and O_NOFOLLOW, so a name put there in
// between fails with EEXIST instead of being written through. A folder at
// `path` fails with EISDIR and is left alone. The file is made as `access`
// says; one that could not be written whole is removed again.
void write_file_bytes(const std::filesystem::path& path, std::string_view bytes, FileSync sync = FileSync::None,
                      FileAccess access = FileAccess::Shared);

// Replaces a file's whole content so that a reader sees the old bytes or the
// new ones, never a torn mix: the bytes go to a temporary file beside the
// target (temp_name_beside, made as write_file_bytes makes a file), are
// flushed to disk, and the temporary file is renamed over it: a link or a
// FIFO at `target` is replaced, never written through.
// Throws std::system_error with the system's error on failure; the target is
// then unchanged and no temporary file is left behind.
void write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                       FileAccess access = FileAccess::Shared);

// A name for a temporary file beside `target`, unique within this process:
// "<target>.tmp-<pid>-<n>" in the target's folder. A target whose name is
// too long for that to fit a folder entry (with SQLite's "-journal" after
// it) stands in it shortened: its beginning, "~", 16 hex digits of the
// SHA-256 of its whole name, and its last 32 bytes or fewer (its extension
// kept), so any name that fits a folder can be written. A writer killed
// before its rename leaves such a name behind; remove_stale_temp_files() and
// remove_stale_staged_files() recognise it.
std::filesystem::path temp_name_beside(const std::filesystem::path& target);

// Removes the entries directly in `dir` that a writer of this program left
// behind when it was killed: names of the form "<name>.tmp-<pid>-<n>" whose
// process no longer runs (or is this one, before it has written anything)
// and "<name>.fresh-start.tmp". Whatever stands at such a name and is not a
// folder is removed (a symbolic link itself, never its target; a FIFO), so
// no later write meets it. Returns how many were removed; never fails.
size_t remove_stale_temp_files(const std::filesystem::path& dir);

// Creates `dir` and its missing parents, each made accessible to the user
// alone (0700); folders that exist are left as they are. Returns the
// system's error, or none.
std::error_code create_private_dirs(const std::filesystem::path& dir);

// Creates an empty file at `path`, readable and writable by the user alone
// (0600), when nothing is there; an existing file is left as it is. A store
// opened afterwards keeps those permissions, and SQLite gives its journals
// the same. Returns the system's error, or none.
std::error_code create_private_file(const std::filesystem::path& path);

// The components of a path text: "/" separates, and empty and "."
// components do not count. Nothing on disk is looked at.
std::vector<std::string> path_components(const std::string& path);
// Two spellings of one path: both absolute or both relative, and equal
// component by component (path_components).
bool same_path(const std::string& a, const std::string& b);
// A path as UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Copies a file of the configuration folder that did not read beside it, as
// "<name>.unreadable-<milliseconds since 1970>", before anything replaces it,
// so what it held is not lost with it. The copy is a courtesy: one that
// cannot be made is logged under `log_tag` and the caller's write goes on.
void keep_unreadable_copy(const std::filesystem::path& path, std::string_view log_tag);

}  // namespace mosk
