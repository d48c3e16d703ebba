#pragma once
// The connection on a project file and the file's identity.
//
// A project file carries the tag "MOSK" in its application_id and its schema
// version in user_version. Nothing here writes to a file before its tag has
// been seen: open_conn switches the journal mode only on a tagged file, so
// opening another program's database or a zero-length file leaves it as it was.
#include <cstdint>
#include <string>

#include "db/sqlite.h"

namespace mosk::db {

// "MOSK" read as a big-endian 32-bit integer.
inline constexpr int32_t kProjectFileTag = 0x4D4F534B;

// The refusal of a project file that SQLite cannot read whole, naming the
// file: "file is incomplete: PATH (...)" (refuse_incomplete_file) or "file
// is damaged: PATH (...)" (naming_damage).
class DamagedFile : public SqliteError {
 public:
  DamagedFile(int extended_code, std::string text) : SqliteError(SQLITE_CORRUPT, extended_code, std::move(text)) {}
};

// Runs `work`, which opens and reads the file at `path`; SQLite's finding
// that the file is damaged (SQLITE_CORRUPT) becomes DamagedFile "file is
// damaged: " `path` " (" SQLite's text ")", so every refusal of a damaged
// project names the file.
template <class F>
decltype(auto) naming_damage(const std::string& path, F&& work) {
  try {
    return work();
  } catch (const DamagedFile&) {
    throw;
  } catch (const SqliteError& e) {
    if (e.code() != SQLITE_CORRUPT) throw;
    throw DamagedFile(e.extended_code(), "file is damaged: " + path + " (" + e.what() + ")");
  }
}

// Opens (creating an empty file when none exists) with exclusive locking and
// foreign keys on, refusing an incomplete file (refuse_incomplete_file); on
// a tagged file also sets the write-ahead log, falling back to the delete
// journal, and logs the mode. `path` is always a plain path,
// never read as a URI; an empty path is refused. Throws SqliteError.
Connection open_conn(const std::string& path);

// Refuses a file that is not whole as it stands (a copy taken while the
// program was writing the file, which SQLite would open without a word and
// read in part): refuse_short_file, then, for a file longer than its header
// counts, refuse_unfit_pages.
void refuse_incomplete_file(Connection& conn, const std::string& path);

// How a file's length stands to the pages its header counts, once
// refuse_short_file has let it pass.
enum class FileLength { AsCounted, Longer };

// Refuses a file that is shorter than the pages its own header counts,
// unless a rollback journal is beside it, or a write-ahead log that holds
// every page the file lacks in frames SQLite would take from it (a sound
// header, each frame's salt and checksum, a commit after them). The header
// (through `conn`'s own handle on the file) and the log are read as bytes,
// before anything of the file is read through SQLite, and nothing is
// written. A file without a header of SQLite's own (empty, or no database
// at all), or whose count does not hold, is left to SQLite. Throws
// DamagedFile "file is incomplete: " `path` " (...)".
FileLength refuse_short_file(Connection& conn, const std::string& path);

// Refuses a file longer than its header counts whose pages do not fit
// together as SQLite reads them, with the log beside it if any (SQLite's
// quick check, which reads the whole file: the file grown for a checkpoint
// that has not written yet is whole, a copy whose first page is older than
// the rest is not). A refused file's log stays as it was (keep_log_on_close).
// Throws DamagedFile "file is incomplete: " `path` " (...)".
void refuse_unfit_pages(Connection& conn, const std::string& path);

// Closing `conn` leaves the log beside its file as it is, when it holds
// anything: nothing of it is written into the file, and it is not removed.
void keep_log_on_close(Connection& conn);

// Makes the freshly opened, empty file a project file at version 0 (tag and
// user_version), then sets its journal mode as open_conn does for tagged files.
// The caller runs the migrations next.
void init_new_project_file(Connection& conn, const std::string& path);

// Sets the journal mode of a tagged file: WAL where the file system allows
// it, else DELETE; writes the "[db] " log lines. Must run outside a transaction.
void apply_journal_mode(Connection& conn, const std::string& path);

// Read-only mode for a file newer than this build: query_only on and read
// back. Throws SqliteError, or AppError Invalid when the switch did not stick.
// The caller tells the interface (the database layer sends no events).
void enter_read_only(Connection& conn, const std::string& path);

}  // namespace mosk::db

namespace mosk::db::migrations {

// The identity check of an existing file: AppError NotAMoskFile when the tag
// is wrong (or user_version is negative), SchemaTooNew when user_version is
// above the supported version (the connection stays usable, nothing written),
// otherwise migrates the file to the supported version. `path` only goes into
// the NotAMoskFile text.
void check_file_and_migrate(Connection& conn, const std::string& path);

}  // namespace mosk::db::migrations
