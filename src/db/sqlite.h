#pragma once
// A thin, checked layer over SQLite: one Connection, prepared Statements with
// typed getters that refuse silent conversions, and RAII transactions.
// A Connection is not thread-safe on its own: each store keeps one behind the
// mutex of its state object.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "error/sqlite_error.h"

namespace mosk::db {

// A single-row lookup found nothing.
class NoRowsError : public SqliteError {
 public:
  NoRowsError() : SqliteError(SQLITE_DONE, SQLITE_DONE, "Query returned no rows") {}
};

// A column read as a type it does not hold (NULL as text, a real as an
// integer, text as a number).
class ColumnTypeError : public SqliteError {
 public:
  ColumnTypeError(int index, std::string_view wanted, std::string_view found)
      : SqliteError(SQLITE_MISMATCH, SQLITE_MISMATCH,
                    "Invalid column type " + std::string(found) + " at index: " + std::to_string(index) +
                        ", wanted " + std::string(wanted)) {}
};

struct Null {};
// A value bound to a parameter.
using Value = std::variant<Null, int64_t, double, std::string, std::vector<uint8_t>>;

class Connection;

class Statement {
 public:
  Statement(Connection& conn, sqlite3_stmt* stmt, bool cached);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;

  // Binding is 1-based, as in SQLite.
  Statement& bind(int index, std::nullopt_t);
  Statement& bind(int index, int64_t v);
  Statement& bind(int index, int v) { return bind(index, static_cast<int64_t>(v)); }
  Statement& bind(int index, bool v) { return bind(index, static_cast<int64_t>(v ? 1 : 0)); }
  Statement& bind(int index, double v);
  Statement& bind(int index, std::string_view v);
  Statement& bind(int index, const char* v) { return bind(index, std::string_view(v)); }
  Statement& bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
  Statement& bind_blob(int index, std::string_view bytes);
  // bind_blob without a copy: SQLite reads the bytes where they lie, so
  // they must stay as they are until the statement is reset (as a Statement
  // is when destroyed). For large blobs, which SQLite copies once more into
  // the row's record anyway.
  Statement& bind_blob_in_place(int index, std::string_view bytes);
  Statement& bind(int index, const Value& v);
  template <class T>
  Statement& bind(int index, const std::optional<T>& v) {
    return v ? bind(index, *v) : bind(index, std::nullopt);
  }
  // Binds every argument in order, from parameter 1.
  template <class... A>
  Statement& bind_all(const A&... args) {
    int i = 1;
    (bind(i++, args), ...);
    return *this;
  }

  // Advances to the next row; false when the statement is done.
  bool step();
  // Runs a statement that returns no rows; returns the number of changed rows.
  int64_t run();

  int column_count() const;
  std::string column_name(int i) const;
  bool is_null(int i) const;
  int column_type(int i) const;
  int64_t get_int(int i) const;
  double get_double(int i) const;  // an integer column reads as its value
  std::string get_text(int i) const;
  // get_text without the copy: a view of SQLite's own buffer, valid until
  // the statement steps, resets or reads this column as another type.
  std::string_view get_text_view(int i) const;
  std::vector<uint8_t> get_blob(int i) const;
  std::optional<int64_t> get_opt_int(int i) const;
  std::optional<double> get_opt_double(int i) const;
  std::optional<std::string> get_opt_text(int i) const;
  // get_opt_text as a view (valid as get_text_view's is).
  std::optional<std::string_view> get_opt_text_view(int i) const;
  bool get_bool(int i) const { return get_int(i) != 0; }

  void reset();
  sqlite3_stmt* raw() const { return stmt_; }

 private:
  void check(int rc) const;
  Connection* conn_;
  sqlite3_stmt* stmt_;
  bool cached_;
};

class Connection {
 public:
  enum class Mode { ReadWrite, ReadOnly };
  // Opens a file by plain path (never read as a URI) or ":memory:". A path
  // that names a folder, FIFO, device or socket is refused (SQLITE_CANTOPEN,
  // "Not a regular file: PATH") before SQLite opens anything.
  static Connection open(const std::string& path, Mode mode = Mode::ReadWrite);
  // Opens a file read-only as one that nothing changes while it is open
  // (SQLite's "immutable"): no journal, -wal or -shm file is made beside it.
  // Refuses what `open` refuses.
  static Connection open_immutable(const std::string& path);
  // Opens an SQLite URI ("file:name?mode=memory&cache=shared").
  static Connection open_uri(const std::string& uri, Mode mode = Mode::ReadWrite);
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;

  // Runs a whole script of statements.
  void exec(std::string_view sql);
  // A prepared statement, served from this connection's cache when the same
  // SQL text was prepared before; it returns to the cache when destroyed.
  Statement prepare(std::string_view sql);
  // A prepared statement outside the cache, for one-off SQL.
  Statement prepare_uncached(std::string_view sql);

  // Runs SQL with arguments and returns the changed-row count.
  template <class... A>
  int64_t execute(std::string_view sql, const A&... args) {
    auto st = prepare(sql);
    st.bind_all(args...);
    return st.run();
  }
  // The first column of the single row; NoRowsError when there is none.
  template <class... A>
  int64_t query_int(std::string_view sql, const A&... args) {
    auto st = prepare(sql);
    st.bind_all(args...);
    if (!st.step()) throw NoRowsError();
    return st.get_int(0);
  }
  template <class... A>
  double query_double(std::string_view sql, const A&... args) {
    auto st = prepare(sql);
    st.bind_all(args...);
    if (!st.step()) throw NoRowsError();
    return st.get_double(0);
  }
  template <class... A>
  std::string query_text(std::string_view sql, const A&... args) {
    auto st = prepare(sql);
    st.bind_all(args...);
    if (!st.step()) throw NoRowsError();
    return st.get_text(0);
  }
  template <class... A>
  std::optional<std::string> query_opt_text(std::string_view sql, const A&... args) {
    auto st = prepare(sql);
    st.bind_all(args...);
    if (!st.step()) return std::nullopt;
    return st.get_opt_text(0);
  }

  void set_busy_timeout(int ms);
  int64_t last_insert_rowid() const;
  int64_t changes() const;
  // Rows inserted, changed or deleted through this connection since it was
  // opened (triggers included); only ever grows.
  int64_t total_changes64() const;
  // The number of this opening of a database: given once in the process,
  // never to another connection (unlike the address of its handle, which a
  // later connection may get again).
  uint64_t opening() const { return opening_; }
  bool in_transaction() const;
  bool read_only() const;
  int64_t user_version();
  void set_user_version(int64_t v);
  bool table_exists(std::string_view name);
  bool column_exists(std::string_view table, std::string_view column);
  std::string path() const;
  sqlite3* raw() const { return db_; }

  [[noreturn]] void throw_error(int rc) const;

 private:
  friend class Statement;
  explicit Connection(sqlite3* db);
  void return_to_cache(sqlite3_stmt* stmt);
  sqlite3* db_ = nullptr;
  uint64_t opening_ = 0;
  std::unordered_multimap<std::string, sqlite3_stmt*> cache_;
};

// The first row of a query made by read(const Statement&); NoRowsError when
// there is none.
template <class Read, class... A>
auto query_row(Connection& conn, std::string_view sql, Read&& read, const A&... args) {
  auto st = conn.prepare(sql);
  st.bind_all(args...);
  if (!st.step()) throw NoRowsError();
  return read(st);
}

// Every row of a query, each made by read(const Statement&) in row order.
template <class Read, class... A>
auto query_rows(Connection& conn, std::string_view sql, Read&& read, const A&... args) {
  std::vector<std::decay_t<std::invoke_result_t<Read&, const Statement&>>> out;
  auto st = conn.prepare(sql);
  st.bind_all(args...);
  while (st.step()) out.push_back(read(st));
  return out;
}

// The first column as text: the row reader of id lists.
inline std::string text_at_0(const Statement& st) { return st.get_text(0); }

// Copies the database as `source` sees it, what its write-ahead log holds
// included, page for page into the empty file at `path`, written without a
// journal: the caller renames it into place once whole, or removes it. A
// failure to write is thrown as std::system_error with the system's error
// (SQLite's "database or disk is full" is ENOSPC); any other as SqliteError.
void copy_database(Connection& source, const std::string& path);

// BEGIN DEFERRED ... COMMIT; rolls back when destroyed uncommitted.
class Transaction {
 public:
  explicit Transaction(Connection& conn);
  ~Transaction();
  void commit();
  Transaction(const Transaction&) = delete;

 private:
  Connection& conn_;
  bool done_ = false;
};

// A page cache of `kib` KiB on the connection while this lives, the earlier
// size back after it (also when what ran meanwhile failed). For one large
// write: the pages of a large blob pass through the cache once, and would
// otherwise fill all of it beside the row's record, which SQLite holds whole
// while it writes the row.
class SmallCache {
 public:
  SmallCache(Connection& conn, int64_t kib);
  ~SmallCache();
  SmallCache(const SmallCache&) = delete;

 private:
  Connection& conn_;
  int64_t before_;
};

// SAVEPOINT name ... RELEASE; rolls back to and releases the savepoint when
// destroyed uncommitted. Nests inside a transaction or another savepoint.
class Savepoint {
 public:
  Savepoint(Connection& conn, std::string name);
  ~Savepoint();
  void commit();
  Savepoint(const Savepoint&) = delete;

 private:
  Connection& conn_;
  std::string name_;
  bool done_ = false;
};

}  // namespace mosk::db
