#include "db/project_conn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "db/migrations/migrations.h"
#include "error/app_error.h"
#include "util/log.h"

namespace mosk::db {

namespace {

// The database header, and SQLite's write-ahead log: its header, and the
// header of each frame (one page) in it.
constexpr int kHeaderSize = 100;
constexpr size_t kLogHeaderSize = 32;
constexpr size_t kFrameHeaderSize = 24;
constexpr uint32_t kLogMagic = 0x377F0682;  // the low bit: big-endian checksums
constexpr uint32_t kLogFormat = 3007000;

int32_t read_i32_pragma(Connection& conn, const char* sql) { return static_cast<int32_t>(conn.query_int(sql)); }

std::string hex8(int32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", static_cast<uint32_t>(v));
  return buf;
}

uint32_t read_be32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint32_t read_le32(const unsigned char* p) {
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]);
}

off_t file_size(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// The log's checksum, carried on from `sum` over `n` bytes (a multiple of 8).
void add_checksum(bool big_endian, const unsigned char* p, size_t n, uint32_t sum[2]) {
  for (size_t i = 0; i + 8 <= n; i += 8) {
    sum[0] += (big_endian ? read_be32(p + i) : read_le32(p + i)) + sum[1];
    sum[1] += (big_endian ? read_be32(p + i + 4) : read_le32(p + i + 4)) + sum[0];
  }
}

bool read_at(int fd, unsigned char* buf, size_t n, off_t offset) {
  while (n > 0) {
    const ssize_t got = ::pread(fd, buf, n, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buf += got;
    n -= size_t(got);
    offset += got;
  }
  return true;
}

// What a write-ahead log gives the database as SQLite reads it when it
// recovers the log: the frames from the first on while each carries the
// header's salt and its checksum holds, up to the last one that ends a
// commit (frames after it belong to no commit).
struct CommittedLog {
  uint32_t database_pages = 0;  // the size the last commit gives the database
  std::vector<uint32_t> pages;  // the page numbers it holds, ascending, once each

  // How many of the pages after `held` up to the database's size it lacks.
  uint64_t lacking_after(uint64_t held) const {
    if (held >= database_pages) return 0;
    const auto from = std::upper_bound(pages.begin(), pages.end(), held);
    const auto to = std::upper_bound(from, pages.end(), database_pages);
    return database_pages - held - uint64_t(to - from);
  }
};

// None when SQLite would take nothing from the log at `log_path`: none
// there, a header it does not accept (or of another page size), no commit.
std::optional<CommittedLog> read_committed_log(const std::string& log_path, uint32_t page_size) {
  const int fd = ::open(log_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  unsigned char header[kLogHeaderSize];
  if (st.st_size < off_t(kLogHeaderSize) || !read_at(fd, header, kLogHeaderSize, 0)) return std::nullopt;
  const uint32_t magic = read_be32(header);
  if ((magic & ~1u) != kLogMagic || read_be32(header + 4) != kLogFormat || read_be32(header + 8) != page_size)
    return std::nullopt;
  const bool big_endian = magic & 1;
  uint32_t sum[2] = {0, 0};
  add_checksum(big_endian, header, kLogHeaderSize - 8, sum);
  if (sum[0] != read_be32(header + 24) || sum[1] != read_be32(header + 28)) return std::nullopt;

  std::vector<unsigned char> frame(kFrameHeaderSize + page_size);
  CommittedLog log;
  std::vector<uint32_t>& pages = log.pages;  // of the valid frames, in order
  size_t committed = 0;                      // how many of them the last commit ends
  for (off_t at = kLogHeaderSize; at + off_t(frame.size()) <= st.st_size; at += off_t(frame.size())) {
    if (!read_at(fd, frame.data(), frame.size(), at)) break;
    const uint32_t page = read_be32(frame.data());
    if (page == 0 || std::memcmp(frame.data() + 8, header + 16, 8) != 0) break;
    add_checksum(big_endian, frame.data(), 8, sum);
    add_checksum(big_endian, frame.data() + kFrameHeaderSize, page_size, sum);
    if (sum[0] != read_be32(frame.data() + 16) || sum[1] != read_be32(frame.data() + 20)) break;
    pages.push_back(page);
    if (const uint32_t size_after = read_be32(frame.data() + 4)) {
      committed = pages.size();
      log.database_pages = size_after;
    }
  }
  if (committed == 0) return std::nullopt;
  pages.resize(committed);
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  return log;
}

// The size the file's own header gives it, where SQLite goes by that.
struct CountedPages {
  uint32_t page_size = 0, pages = 0;
  uint64_t size = 0;  // of the file, in bytes
  uint64_t counted() const { return uint64_t(pages) * page_size; }
  uint64_t held() const { return size / page_size; }  // whole pages
};

// None for a file without a header of SQLite's own (empty, or no database
// at all) or whose count does not hold. Reads through `conn`'s own handle
// on the file, not through SQLite's pages.
std::optional<CountedPages> counted_pages(Connection& conn) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(conn.raw(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
      !file->pMethods)
    return std::nullopt;
  sqlite3_int64 size = 0;
  unsigned char header[kHeaderSize];
  if (file->pMethods->xFileSize(file, &size) != SQLITE_OK || size < kHeaderSize) return std::nullopt;
  if (file->pMethods->xRead(file, header, kHeaderSize, 0) != SQLITE_OK) return std::nullopt;
  if (std::memcmp(header, "SQLite format 3", 16) != 0) return std::nullopt;
  CountedPages out;
  out.page_size = uint32_t(header[16]) << 8 | header[17];
  if (out.page_size == 1) out.page_size = 65536;
  if (out.page_size < 512 || (out.page_size & (out.page_size - 1)) != 0) return std::nullopt;
  // The header's page count holds only while its change counter matches the
  // version it was written with (SQLite's own rule); else SQLite goes by the
  // file's size.
  out.pages = read_be32(header + 28);
  if (out.pages == 0 || read_be32(header + 24) != read_be32(header + 92)) return std::nullopt;
  out.size = uint64_t(size);
  return out;
}

// SQLite's quick check of the database as `conn` reads it: every b-tree
// and the freelist whole within the pages the database counts.
bool pages_fit_together(Connection& conn) {
  try {
    auto check = conn.prepare_uncached("PRAGMA quick_check(1)");
    return check.step() && check.get_text(0) == "ok";
  } catch (const SqliteError& e) {
    if (e.code() == SQLITE_CORRUPT || e.code() == SQLITE_NOTADB) return false;
    throw;
  }
}

[[noreturn]] void refuse_as_incomplete(const std::string& path, const std::string& why) {
  throw DamagedFile(SQLITE_CORRUPT, "file is incomplete: " + path + " (" + why + ")");
}

}  // namespace

void keep_log_on_close(Connection& conn) {
  if (file_size(conn.path() + "-wal") > 0) sqlite3_db_config(conn.raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

FileLength refuse_short_file(Connection& conn, const std::string& path) {
  const auto file = counted_pages(conn);
  if (!file || file->counted() == file->size) return FileLength::AsCounted;
  if (file->counted() < file->size) return FileLength::Longer;
  // A commit that a kill stopped part-way in the rollback journal mode:
  // SQLite's rollback of the journal sees to it.
  if (file_size(conn.path() + "-journal") > 0) return FileLength::AsCounted;
  // A checkpoint that a kill stopped part-way: the log holds the rest, if it
  // holds every page the file lacks.
  const auto log = read_committed_log(conn.path() + "-wal", file->page_size);
  if (!log)
    refuse_as_incomplete(path, "its header gives " + std::to_string(file->pages) + " pages, the file holds " +
                                   std::to_string(file->held()));
  const uint64_t lacking = log->lacking_after(file->held());
  if (lacking == 0) return FileLength::AsCounted;
  refuse_as_incomplete(path, "its log gives " + std::to_string(log->database_pages) + " pages, the file holds " +
                                 std::to_string(file->held()) + " and the log lacks " + std::to_string(lacking) +
                                 " of the others");
}

void refuse_unfit_pages(Connection& conn, const std::string& path) {
  const auto file = counted_pages(conn);
  if (pages_fit_together(conn)) return;
  keep_log_on_close(conn);
  refuse_as_incomplete(path, file ? "its header gives " + std::to_string(file->pages) + " pages, the file holds " +
                                        std::to_string(file->held()) + " and they do not fit together"
                                  : std::string("its pages do not fit together"));
}

void refuse_incomplete_file(Connection& conn, const std::string& path) {
  if (refuse_short_file(conn, path) == FileLength::Longer) refuse_unfit_pages(conn, path);
}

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
  // Neither pragma reads the file: the check still comes before anything
  // of it is read, and a check of its tree reads it as this connection will.
  refuse_incomplete_file(conn, path);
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
