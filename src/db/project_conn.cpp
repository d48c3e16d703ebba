#include "db/project_conn.h"

#include <cstdio>

#include "db/migrations/migrations.h"
#include "error/app_error.h"
#include "util/log.h"

namespace mosk::db {

namespace {

int32_t read_i32_pragma(Connection& conn, const char* sql) { return static_cast<int32_t>(conn.query_int(sql)); }

std::string hex8(int32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", static_cast<uint32_t>(v));
  return buf;
}

}  // namespace

Connection open_conn(const std::string& path) {
  // An empty name would give SQLite's private temporary database, which
  // vanishes on close with everything written to it.
  if (path.empty()) throw SqliteError(SQLITE_CANTOPEN, SQLITE_CANTOPEN, "unable to open database file");
  Connection conn = Connection::open(path);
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
