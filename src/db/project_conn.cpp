#include "db/project_conn.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "db/migrations/migrations.h"
#include "error/app_error.h"
#include "util/log.h"

namespace mosk::db {

namespace {

// The database header, and the header of a write-ahead log (which holds no
// page before its first frame).
constexpr int kHeaderSize = 100;
constexpr off_t kWalHeaderSize = 32;

int32_t read_i32_pragma(Connection& conn, const char* sql) { return static_cast<int32_t>(conn.query_int(sql)); }

std::string hex8(int32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", static_cast<uint32_t>(v));
  return buf;
}

uint32_t read_be32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// A journal beside the file that SQLite would read on open.
bool has_journal(const std::string& db_file) {
  struct stat st {};
  if (::stat((db_file + "-wal").c_str(), &st) == 0 && st.st_size > kWalHeaderSize) return true;
  return ::stat((db_file + "-journal").c_str(), &st) == 0 && st.st_size > 0;
}

}  // namespace

void refuse_incomplete_file(Connection& conn, const std::string& path) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(conn.raw(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
      !file->pMethods)
    return;
  sqlite3_int64 size = 0;
  unsigned char header[kHeaderSize];
  if (file->pMethods->xFileSize(file, &size) != SQLITE_OK || size < kHeaderSize) return;
  if (file->pMethods->xRead(file, header, kHeaderSize, 0) != SQLITE_OK) return;
  if (std::memcmp(header, "SQLite format 3", 16) != 0) return;
  uint32_t page_size = uint32_t(header[16]) << 8 | header[17];
  if (page_size == 1) page_size = 65536;
  if (page_size < 512 || (page_size & (page_size - 1)) != 0) return;
  // The header's page count holds only while its change counter matches the
  // version it was written with (SQLite's own rule); else SQLite goes by the
  // file's size.
  const uint32_t pages = read_be32(header + 28);
  if (pages == 0 || read_be32(header + 24) != read_be32(header + 92)) return;
  if (uint64_t(pages) * page_size <= uint64_t(size)) return;
  // A checkpoint or a commit that a kill stopped part-way: the journal holds
  // the rest, and SQLite's recovery sees to it.
  if (has_journal(conn.path())) return;
  throw SqliteError(SQLITE_CORRUPT, SQLITE_CORRUPT,
                    "file is incomplete: " + path + " (its header gives " + std::to_string(pages) +
                        " pages, the file holds " + std::to_string(uint64_t(size) / page_size) + ")");
}

Connection open_conn(const std::string& path) {
  // An empty name would give SQLite's private temporary database, which
  // vanishes on close with everything written to it.
  if (path.empty()) throw SqliteError(SQLITE_CANTOPEN, SQLITE_CANTOPEN, "unable to open database file");
  Connection conn = Connection::open(path);
  refuse_incomplete_file(conn, path);
  conn.exec("PRAGMA locking_mode = EXCLUSIVE");
  // Up to 64 MiB of pages kept, and of sorting done in memory: the file is
  // this connection's alone, so what it read stays valid between commands,
  // and a large listing's ORDER BY is not spilled to temporary files
  // (SQLite's default of 2 MiB is less than one listing of a large project).
  conn.exec("PRAGMA cache_size = -65536");
  if (read_i32_pragma(conn, "PRAGMA application_id") == kProjectFileTag) apply_journal_mode(conn, path);
  conn.exec("PRAGMA foreign_keys = 1");
  return conn;
}

void apply_journal_mode(Connection& conn, const std::string& path) {
  std::string mode;
  try {
    mode = conn.query_text("PRAGMA journal_mode = WAL");
  } catch (const SqliteError& e) {
    log_line("db", path + ": journal_mode=WAL failed (" + e.what() + "), falling back to DELETE");
    mode = conn.query_text("PRAGMA journal_mode = DELETE");
  }
  if (mode != "wal") {
    log_line("db", path + ": journal_mode=WAL silently reverted to '" + mode + "', forcing DELETE");
    mode = conn.query_text("PRAGMA journal_mode = DELETE");
  }
  log_line("db", path + ": opened with journal_mode=" + mode + ", locking_mode=exclusive");
}

void init_new_project_file(Connection& conn, const std::string& path) {
  conn.exec("PRAGMA application_id = " + std::to_string(kProjectFileTag));
  conn.exec("PRAGMA user_version = 0");
  apply_journal_mode(conn, path);
}

void enter_read_only(Connection& conn, const std::string& path) {
  conn.exec("PRAGMA query_only = 1");
  int64_t value = conn.query_int("PRAGMA query_only");
  if (value != 1)
    throw AppError::invalid("failed to enable PRAGMA query_only on schema-too-new file at " + path +
                              " (pragma_query_only returned " + std::to_string(value) + ")");
}

}  // namespace mosk::db

namespace mosk::db::migrations {

void check_file_and_migrate(Connection& conn, const std::string& path) {
  int32_t app_id = read_i32_pragma(conn, "PRAGMA application_id");
  if (app_id != kProjectFileTag)
    throw AppError::not_a_mosk_file(path + " (application_id was 0x" + hex8(app_id) + ", expected 0x" +
                                      hex8(kProjectFileTag) + ")");
  int32_t version = read_i32_pragma(conn, "PRAGMA user_version");
  if (version > supported_version()) throw AppError::schema_too_new(version, supported_version());
  // Never written by this program; running steps from a negative version
  // would rewrite a file that is not what it claims to be.
  if (version < 0)
    throw AppError::not_a_mosk_file(path + " (user_version was " + std::to_string(version) + ", expected 0 to " +
                                      std::to_string(supported_version()) + ")");
  migrate_to_current(conn);
}

}  // namespace mosk::db::migrations
