#pragma once
// Reading a file whose path came from outside (a picked file, a template, a
// page's request) without letting it stall or flood the process, and
// clearing away what killed writers staged beside a target.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/expected.h"

namespace mosk {

// Why read_file_capped gave no bytes.
struct ReadFailure {
  enum class Kind {
    System,      // stat, open or read failed: `error` is the errno
    NotRegular,  // a folder, FIFO, device or socket
    TooLarge,    // more than the cap: `size` is what was seen (> cap)
  };
  Kind kind = Kind::System;
  int error = 0;  // the errno to throw with: EISDIR or EINVAL, EFBIG for the last two kinds
  uint64_t size = 0;
  std::string path;
  // "Not a regular file: <path>", "File is too large", or the system's text.
  std::string text() const;
};

// The bytes of the file at `path`, at most `cap` of them. Only a regular file
// is opened for reading (a link is followed to a regular file only, so a
// link into /dev is refused before anything is opened, and a FIFO is never
// waited on), and no more than `cap` + 1 bytes are ever read. Every read of
// a path the user or a peer names goes through here; read_file,
// read_file_bytes and read_file_if_present (util/files.h) do too, with
// kDefaultReadCap.
Expected<std::string, ReadFailure> read_file_capped(const std::filesystem::path& path, uint64_t cap);

// Why a path named from outside may not be opened: a folder, FIFO, device
// or socket (NotRegular), or metadata that can't be read (System); none for a
// regular file (a link is followed). Only the metadata is read, so a FIFO is
// never waited on. read_file_capped checks this before it opens anything, as
// the database connections do (db::Connection::open).
std::optional<ReadFailure> check_regular_file(const std::filesystem::path& path);

// The cap of the plain reads: far above any file of the configuration
// folder, far below what would exhaust memory.
inline constexpr uint64_t kDefaultReadCap = uint64_t{256} << 20;

// Removes what writers killed while staging a replacement of `target` left
// beside it: "<target>.tmp-<pid>-<n>" (temp_name_beside, a long target's
// name shortened as it says) of a process that no longer runs, with the
// "-wal", "-shm" and "-journal" files SQLite kept beside such a name. Files
// of this process and of running ones are kept; folders are never removed.
// Returns how many were removed; never fails.
size_t remove_stale_staged_files(const std::filesystem::path& target);

// As remove_stale_staged_files, for every target directly in `dir` whose name
// ends with `extension` (ASCII case ignored, e.g. ".mosk"): what killed
// writers of such files left in the folder, whichever name they were
// writing. Staged names of other files are left alone.
size_t remove_stale_staged_copies(const std::filesystem::path& dir, std::string_view extension);

// As remove_stale_staged_copies, for every target directly in `dir` whose
// name `wanted` accepts.
size_t remove_stale_staged_of(const std::filesystem::path& dir,
                              const std::function<bool(std::string_view name)>& wanted);

}  // namespace mosk
