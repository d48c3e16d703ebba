/*
 * Wraps SQLite handles, turning the failing result codes it checks into exceptions and releasing
 * the handles in destructors. A Connection lends out Statements; a cached one leaves the cache
 * while in use and comes back, reset and unbound, when destroyed. Work runs from prepare through
 * bind and step to the typed getters, which look at the stored type before they read. Each
 * Statement points back at its Connection, so it must be gone before that Connection is moved or
 * destroyed. Transaction and Savepoint undo uncommitted work at the end of their scope, and
 * SmallCache puts a setting back.
 */
#include "db/sqlite.h"

#include <atomic>
#include <cerrno>
#include <system_error>

#include "util/bounded_files.h"

namespace mosk::db {

namespace {

const char* type_name(int t) {
  switch (t) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

int open_flags(Connection::Mode mode) {
  // NOMUTEX drops SQLite's own lock on the connection, so callers must keep two threads from using
  // one at the same time.
  int base = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  return mode == Connection::Mode::ReadOnly ? base | SQLITE_OPEN_READONLY
                                            : base | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
}

sqlite3* open_raw(const std::string& name, Connection::Mode mode) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db, open_flags(mode), nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails. The message belongs to that
    // handle, so it is copied before the close; closing a null handle does nothing.
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    int ext = db ? sqlite3_extended_errcode(db) : rc;
    sqlite3_close_v2(db);
    throw SqliteError(rc & 0xff, ext, msg);
  }
  sqlite3_extended_result_codes(db, 1);
  return db;
}

// A FIFO would hold the open (or its first read) for good, and a device
// would be read as a database: only a regular file, or none yet, is opened.
void refuse_irregular(const std::string& path) {
  // Only the NotRegular refusal stops the opening. Any other, such as for a file that cannot be
  // examined, is left for SQLite to settle.
  if (auto refusal = check_regular_file(path); refusal && refusal->kind == ReadFailure::Kind::NotRegular)
    throw SqliteError(SQLITE_CANTOPEN, SQLITE_CANTOPEN, refusal->text());
}

}  // namespace

// ---- Connection ------------------------------------------------------------

Connection::Connection(sqlite3* db) : db_(db) {
  // Counting starts at 1, so 0 is not given to an opening. Moving a connection carries its number
  // along, as it is still the same opening.
  static std::atomic<uint64_t> openings{0};
  opening_ = ++openings;
}

Connection Connection::open(const std::string& path, Mode mode) {
  // URI names are on for the whole build, so a plain relative path that
  // happens to begin with "file:" is made explicit to keep it a path.
  std::string name = path;
  // For example, "file:notes.db" becomes "./file:notes.db", which SQLite takes as a file name.
  if (name.rfind("file:", 0) == 0) name = "./" + name;
  if (name != ":memory:") refuse_irregular(name);
  return Connection(open_raw(name, mode));
}

Connection Connection::open_immutable(const std::string& path) {
  refuse_irregular(path);
  // The path as a file URI: the characters a URI gives a meaning escaped, a
  // relative path kept relative.
  std::string uri = "file:";
  if (path.empty() || path.front() != '/') uri += "./";
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Bytes are read unsigned, so those of UTF-8 text, 0x80 and up, are not taken for control
  // characters and pass unchanged. A '?' is 0x3F and becomes "%3F", so "a?.db" ends up as
  // "file:./a%3F.db?immutable=1".
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c < 0x20 || c == 0x7f) {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xf];
    } else {
      uri += static_cast<char>(c);
    }
  }
  return Connection(open_raw(uri + "?immutable=1", Mode::ReadOnly));
}

Connection Connection::open_uri(const std::string& uri, Mode mode) { return Connection(open_raw(uri, mode)); }

Connection::~Connection() {
  // A moved-from connection has a null handle and owns nothing. Otherwise the cached statements
  // are finalized first, because SQLite keeps a closed database alive while statements on it
  // remain.
  if (!db_) return;
  for (auto& [sql, st] : cache_) sqlite3_finalize(st);
  sqlite3_close_v2(db_);
}

// The cached statements belong to the SQLite handle, not to this object, so they stay valid when
// both move together.
Connection::Connection(Connection&& o) noexcept : db_(o.db_), opening_(o.opening_), cache_(std::move(o.cache_)) {
  o.db_ = nullptr;
}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    this->~Connection();
    db_ = o.db_;
    opening_ = o.opening_;
    cache_ = std::move(o.cache_);
    o.db_ = nullptr;
  }
  return *this;
}

// Reads the error of the latest call on the handle, so it must run before another SQLite call
// replaces it. The low byte of a code is its primary code: 2067, a unique constraint, gives 19,
// the general constraint error.
void Connection::throw_error(int rc) const {
  throw SqliteError(rc & 0xff, db_ ? sqlite3_extended_errcode(db_) : rc,
                    db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
}

void Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a string_view does not promise. It stops at the
  // first failing statement; earlier ones keep their effect unless a surrounding transaction is
  // rolled back.
  std::string text(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw SqliteError(rc & 0xff, sqlite3_extended_errcode(db_), msg);
  }
}

Statement Connection::prepare(std::string_view sql) {
  auto it = cache_.find(std::string(sql));
  if (it != cache_.end()) {
    sqlite3_stmt* st = it->second;
    // The entry is taken out while in use, so a second Statement with the same SQL, alive at the
    // same time, gets a handle of its own. Both can come back, which is why the cache is a
    // multimap.
    cache_.erase(it);
    return Statement(*this, st, true);
  }
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
  if (rc != SQLITE_OK) throw_error(rc);
  return Statement(*this, st, true);
}

Statement Connection::prepare_uncached(std::string_view sql) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
  if (rc != SQLITE_OK) throw_error(rc);
  return Statement(*this, st, false);
}

void Connection::return_to_cache(sqlite3_stmt* st) {
  // The reset ends the statement's hold on the database, but it keeps bound values; these are
  // cleared separately so that the next user starts with NULL parameters.
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  // Caps the idle statements at 256: with the cache full, the returning one is finalized and the
  // stored ones stay.
  if (cache_.size() >= 256) {
    sqlite3_finalize(st);
    return;
  }
  cache_.emplace(sqlite3_sql(st), st);
}

void Connection::set_busy_timeout(int ms) { sqlite3_busy_timeout(db_, ms); }
int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int64_t Connection::changes() const { return sqlite3_changes64(db_); }
int64_t Connection::total_changes64() const { return sqlite3_total_changes64(db_); }
// Autocommit is also off inside a savepoint opened without BEGIN, so that counts as a transaction
// here.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }
bool Connection::read_only() const { return sqlite3_db_readonly(db_, "main") == 1; }

int64_t Connection::user_version() { return query_int("PRAGMA user_version"); }
void Connection::set_user_version(int64_t v) { exec("PRAGMA user_version = " + std::to_string(v)); }

bool Connection::table_exists(std::string_view name) {
  auto st = prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  st.bind(1, name);
  return st.step();
}


bool Connection::column_exists(std::string_view table, std::string_view column) {
  auto st = prepare("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
  st.bind(1, table).bind(2, column);
  return st.step();
}

std::string Connection::path() const {
  const char* p = sqlite3_db_filename(db_, "main");
  return p ? p : "";
}

// ---- Statement -------------------------------------------------------------

Statement::Statement(Connection& conn, sqlite3_stmt* stmt, bool cached) : conn_(&conn), stmt_(stmt), cached_(cached) {}

Statement::~Statement() {
  if (!stmt_) return;
  if (cached_) conn_->return_to_cache(stmt_);
  else sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& o) noexcept : conn_(o.conn_), stmt_(o.stmt_), cached_(o.cached_) { o.stmt_ = nullptr; }

void Statement::check(int rc) const {
  if (rc != SQLITE_OK) conn_->throw_error(rc);
}

Statement& Statement::bind(int i, std::nullopt_t) {
  check(sqlite3_bind_null(stmt_, i));
  return *this;
}
Statement& Statement::bind(int i, int64_t v) {
  check(sqlite3_bind_int64(stmt_, i, v));
  return *this;
}
Statement& Statement::bind(int i, double v) {
  check(sqlite3_bind_double(stmt_, i, v));
  return *this;
}
Statement& Statement::bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the text before the call returns, so the caller's buffer
  // may go away at once.
  check(sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}
Statement& Statement::bind_blob(int i, std::string_view bytes) {
  check(sqlite3_bind_blob64(stmt_, i, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
  return *this;
}
Statement& Statement::bind_blob_in_place(int i, std::string_view bytes) {
  check(sqlite3_bind_blob64(stmt_, i, bytes.data(), bytes.size(), SQLITE_STATIC));
  return *this;
}
Statement& Statement::bind(int i, const Value& v) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Null>) bind(i, std::nullopt);
        else if constexpr (std::is_same_v<T, std::vector<uint8_t>>)
          bind_blob(i, std::string_view(reinterpret_cast<const char*>(x.data()), x.size()));
        else bind(i, x);
      },
      v);
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Resetting first keeps the failed statement from holding locks while the exception travels; the
  // error stays readable on the connection.
  sqlite3_reset(stmt_);
  conn_->throw_error(rc);
}

// Steps to the end, dropping any rows. The count is that of the latest INSERT, UPDATE or DELETE on
// the connection, so after another kind of statement it is still the earlier one's. Call reset
// before binding again.
int64_t Statement::run() {
  while (step()) {
  }
  return sqlite3_changes64(conn_->raw());
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
std::string Statement::column_name(int i) const { return sqlite3_column_name(stmt_, i); }
int Statement::column_type(int i) const { return sqlite3_column_type(stmt_, i); }
bool Statement::is_null(int i) const { return column_type(i) == SQLITE_NULL; }

int64_t Statement::get_int(int i) const {
  // The type is looked up before the value is read, because SQLite's column readers convert
  // silently: the text "abc" would read as 0.
  int t = column_type(i);
  if (t != SQLITE_INTEGER) throw ColumnTypeError(i, "Integer", type_name(t));
  return sqlite3_column_int64(stmt_, i);
}

double Statement::get_double(int i) const {
  int t = column_type(i);
  if (t == SQLITE_FLOAT) return sqlite3_column_double(stmt_, i);
  // Columns with numeric affinity store 3.0 as the integer 3, so integers are accepted. Beyond
  // 2^53 the result is rounded: 9007199254740993 reads as 9007199254740992.
  if (t == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(stmt_, i));
  throw ColumnTypeError(i, "Real", type_name(t));
}

std::string Statement::get_text(int i) const { return std::string(get_text_view(i)); }

std::string_view Statement::get_text_view(int i) const {
  int t = column_type(i);
  if (t != SQLITE_TEXT) throw ColumnTypeError(i, "Text", type_name(t));
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  // The length is asked for after the text pointer, so it describes the same buffer; zero bytes
  // inside the text are kept.
  return std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
}

std::vector<uint8_t> Statement::get_blob(int i) const {
  int t = column_type(i);
  if (t != SQLITE_BLOB && t != SQLITE_TEXT) throw ColumnTypeError(i, "Blob", type_name(t));
  auto p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, i));
  // An empty blob comes back as a null pointer with length 0, which makes an empty vector.
  return std::vector<uint8_t>(p, p + sqlite3_column_bytes(stmt_, i));
}

// The optional reads look the column's type up once.
std::optional<int64_t> Statement::get_opt_int(int i) const {
  const int t = column_type(i);
  if (t == SQLITE_NULL) return std::nullopt;
  if (t != SQLITE_INTEGER) throw ColumnTypeError(i, "Integer", type_name(t));
  return sqlite3_column_int64(stmt_, i);
}
std::optional<double> Statement::get_opt_double(int i) const {
  const int t = column_type(i);
  if (t == SQLITE_FLOAT) return sqlite3_column_double(stmt_, i);
  if (t == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(stmt_, i));
  if (t == SQLITE_NULL) return std::nullopt;
  throw ColumnTypeError(i, "Real", type_name(t));
}
std::optional<std::string> Statement::get_opt_text(int i) const {
  if (const auto view = get_opt_text_view(i)) return std::string(*view);
  return std::nullopt;
}
std::optional<std::string_view> Statement::get_opt_text_view(int i) const {
  const int t = column_type(i);
  if (t == SQLITE_NULL) return std::nullopt;
  if (t != SQLITE_TEXT) throw ColumnTypeError(i, "Text", type_name(t));
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  return std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
}

// ---- copy_database ---------------------------------------------------------

void copy_database(Connection& source, const std::string& path) {
  Connection target = Connection::open(path);
  // No journal is needed, since a copy that fails is thrown away and not rolled back.
  target.exec("PRAGMA journal_mode = OFF");
  sqlite3_backup* backup = sqlite3_backup_init(target.raw(), "main", source.raw(), "main");
  if (!backup) target.throw_error(sqlite3_errcode(target.raw()));
  // -1 copies all remaining pages in one call, and success is SQLITE_DONE. The finish call runs
  // whatever the result, because it frees the backup. A busy or locked step leaves finish at
  // SQLITE_OK, so the step's own code is kept for the error.
  const int step = sqlite3_backup_step(backup, -1);
  const int finish = sqlite3_backup_finish(backup);
  if (step == SQLITE_DONE && finish == SQLITE_OK) return;
  // backup_finish leaves the error on the target, with the system's number
  // where SQLite keeps one; SQLite calls a write the disk took short "full".
  const int rc = finish != SQLITE_OK ? finish : step;
  if ((rc & 0xff) == SQLITE_FULL) throw std::system_error(ENOSPC, std::generic_category());
  const int os_error = sqlite3_system_errno(target.raw());
  // An I/O error for which the system gave no number falls through to the SqliteError below.
  if ((rc & 0xff) == SQLITE_IOERR && os_error > 0) throw std::system_error(os_error, std::generic_category());
  target.throw_error(rc);
}

// ---- Transaction / Savepoint -----------------------------------------------

Transaction::Transaction(Connection& conn) : conn_(conn) { conn_.exec("BEGIN DEFERRED"); }

Transaction::~Transaction() {
  // SQLite may already have rolled back by itself after a severe error such as a full disk, and a
  // ROLLBACK would then fail. Exceptions are swallowed because a destructor must not throw.
  if (!done_ && conn_.in_transaction()) {
    try {
      conn_.exec("ROLLBACK");
    } catch (...) {
    }
  }
}

void Transaction::commit() {
  conn_.exec("COMMIT");
  // Set only after COMMIT succeeds: if it fails, for instance on a busy database, the destructor
  // still rolls back.
  done_ = true;
}

SmallCache::SmallCache(Connection& conn, int64_t kib) : conn_(conn), before_(conn.query_int("PRAGMA cache_size")) {
  // A negative cache_size counts KiB and a positive one pages, so 512 is sent as -512. The earlier
  // value is put back with the sign it was read with.
  conn_.exec("PRAGMA cache_size = " + std::to_string(-kib));
}

SmallCache::~SmallCache() {
  try {
    conn_.exec("PRAGMA cache_size = " + std::to_string(before_));
  } catch (...) {
  }
}

Savepoint::Savepoint(Connection& conn, std::string name) : conn_(conn) {
  // The name is stored with its quotes doubled, ready for all later statements: a"b is kept as
  // a""b.
  for (char c : name) name_ += c == '"' ? std::string("\"\"") : std::string(1, c);
  conn_.exec("SAVEPOINT \"" + name_ + "\"");
}

Savepoint::~Savepoint() {
  if (done_) return;
  try {
    // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE has to follow. Both
    // act on the innermost savepoint of that name, so nested ones must end in reverse order.
    conn_.exec("ROLLBACK TO \"" + name_ + "\"");
    conn_.exec("RELEASE \"" + name_ + "\"");
  } catch (...) {
  }
}

void Savepoint::commit() {
  // Inside an outer transaction or savepoint this only merges the work into it, and a rollback
  // there still undoes it; releasing the outermost savepoint commits.
  conn_.exec("RELEASE \"" + name_ + "\"");
  done_ = true;
}

}  // namespace mosk::db
