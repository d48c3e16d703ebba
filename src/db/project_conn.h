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

// Opens (creating an empty file when none exists) with exclusive locking and
// foreign keys on, refusing an incomplete file (refuse_incomplete_file); on
// a tagged file also sets the write-ahead log, falling back to the delete
// journal, and logs the mode. `path` is always a plain path,
// never read as a URI; an empty path is refused. Throws SqliteError.
Connection open_conn(const std::string& path);

// Refuses a file that is shorter than the pages its own header counts, with
// no write-ahead log or rollback journal beside it that could hold the rest:
// a copy taken while the program was writing the file, which SQLite would
// open without a word and read in part. Looks at the header and the size
// through `conn`'s own handle on the file, before anything of the file or
// of its journals is read; a file without a header of SQLite's own (empty,
// or no database at all) is left to SQLite. Throws SqliteError
// (SQLITE_CORRUPT) naming `path`.
void refuse_incomplete_file(Connection& conn, const std::string& path);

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
