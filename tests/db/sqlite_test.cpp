/*
 * Covers the C++ layer over SQLite: checked column reads, error types, scope-bound transactions,
 * repeated statements and the ways of opening a file, followed by the key numbering of JoinIndex.
 * Most tests start from the one-table database that memory() returns, while those about paths and
 * read-only mode create real files named with the process id, so that parallel runs do not
 * collide. Transactions and savepoints are tested by letting them go out of scope with and without
 * commit.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "db/join_index.h"
#include "db/sqlite.h"

namespace mosk::db {
namespace {

Connection memory() {
  auto c = Connection::open(":memory:");
  c.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, price REAL, note TEXT, data BLOB)");
  return c;
}

TEST(Sqlite, CheckedGettersRefuseSilentConversions) {
  auto c = memory();
  // The name is text that looks like a number. SQLite itself would convert it to 42 on an integer
  // read, so the exception expected below has to come from the getter's own type check.
  c.execute("INSERT INTO t(id, name, price, note) VALUES (?1, ?2, ?3, ?4)", int64_t{1}, "42", 2.5, std::nullopt);
  auto st = c.prepare("SELECT id, name, price, note FROM t");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.get_int(0), 1);
  EXPECT_EQ(st.get_double(0), 1.0);  // an integer widens to a real
  EXPECT_THROW(st.get_int(1), ColumnTypeError);     // text is not a number
  EXPECT_THROW(st.get_double(1), ColumnTypeError);
  EXPECT_THROW(st.get_int(2), ColumnTypeError);     // a real is not an integer
  EXPECT_THROW(st.get_text(3), ColumnTypeError);    // NULL is not text
  EXPECT_EQ(st.get_opt_text(3), std::nullopt);
  EXPECT_EQ(st.get_text(1), "42");
}

TEST(Sqlite, SingleRowLookupWithoutRowIsDistinct) {
  auto c = memory();
  try {
    // The table is empty. A missing row has its own exception type, so it cannot be mistaken for a
    // stored 0.
    c.query_int("SELECT id FROM t WHERE id = ?1", int64_t{9});
    FAIL();
  } catch (const NoRowsError& e) {
    EXPECT_STREQ(e.what(), "Query returned no rows");
  }
}

TEST(Sqlite, ErrorsCarryCodesAndMessage) {
  auto c = memory();
  c.execute("INSERT INTO t(id) VALUES (1)");
  try {
    c.execute("INSERT INTO t(id) VALUES (1)");
    FAIL();
  } catch (const SqliteError& e) {
    EXPECT_EQ(e.code(), SQLITE_CONSTRAINT);
    // The message says UNIQUE for a primary key as well, so the extended code is what tells the
    // two kinds of constraint apart.
    EXPECT_EQ(e.extended_code(), SQLITE_CONSTRAINT_PRIMARYKEY);
    EXPECT_STREQ(e.what(), "UNIQUE constraint failed: t.id");
  }
  EXPECT_THROW(c.prepare("SELEC nonsense"), SqliteError);
}

TEST(Sqlite, TransactionRollsBackUnlessCommitted) {
  auto c = memory();
  {
    Transaction tx(c);
    c.execute("INSERT INTO t(id) VALUES (1)");
  }
  EXPECT_EQ(c.query_int("SELECT count(*) FROM t"), 0);
  {
    Transaction tx(c);
    c.execute("INSERT INTO t(id) VALUES (2)");
    {
      // The spaces and quotes in the name test its escaping: unescaped, it would break the
      // SAVEPOINT statement.
      Savepoint sp(c, "inner \"step\"");
      c.execute("INSERT INTO t(id) VALUES (3)");
    }
    Savepoint kept(c, "kept");
    c.execute("INSERT INTO t(id) VALUES (4)");
    // The savepoint has to be committed before tx, because a COMMIT ends all savepoints inside the
    // transaction.
    kept.commit();
    tx.commit();
  }
  // Row 1 went with the first transaction and row 3 with the inner savepoint, which leaves 2 and
  // 4.
  EXPECT_EQ(c.query_text("SELECT group_concat(id) FROM (SELECT id FROM t ORDER BY id)"), "2,4");
}

TEST(Sqlite, StatementCacheReusesPreparedStatements) {
  auto c = memory();
  // Each round binds a new id to the same SQL text. A reused statement that kept its old binding
  // would insert id 0 twice and fail on the primary key.
  for (int64_t i = 0; i < 100; ++i) c.execute("INSERT INTO t(id, name) VALUES (?1, ?2)", i, "n");
  EXPECT_EQ(c.query_int("SELECT count(*) FROM t WHERE name = ?1", "n"), 100);
}

TEST(Sqlite, PlainPathBeginningWithFileIsNotAUri) {
  auto dir = std::filesystem::temp_directory_path() / ("mosk-sqlite-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto old = std::filesystem::current_path();
  // The name must begin with "file:", so no directory can be put in front of it, and the working
  // directory is changed instead. That setting is shared by the whole process and is restored
  // below before the directory is removed.
  std::filesystem::current_path(dir);
  {
    auto c = Connection::open("file:odd.mosk?mode=memory");
    c.exec("CREATE TABLE x(a)");
  }
  // Taken as a URI, the name would ask for an in-memory database and no file would appear.
  EXPECT_TRUE(std::filesystem::exists(dir / "file:odd.mosk?mode=memory"));
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}

TEST(Sqlite, ReadOnlyConnectionRefusesWrites) {
  auto path = std::filesystem::temp_directory_path() / ("mosk-ro-" + std::to_string(getpid()) + ".db");
  { Connection::open(path.string()).exec("CREATE TABLE x(a)"); }
  // The writing connection was a temporary and is closed by now. The table already exists, so the
  // failing insert is down to the read-only mode and not to a missing table.
  auto ro = Connection::open(path.string(), Connection::Mode::ReadOnly);
  EXPECT_TRUE(ro.read_only());
  EXPECT_THROW(ro.exec("INSERT INTO x VALUES (1)"), SqliteError);
  std::filesystem::remove(path);
}

// Keys are numbered in the order first added, through every growth of the
// table; keys that share bytes (a prefix, the same bytes of another storage
// class, the empty key) stay apart.
TEST(JoinIndex, NumbersKeysInTheOrderFirstAdded) {
  JoinIndex index;
  std::vector<std::string> keys = {"", "t", "tab", "ta", "bab", "n3"};
  for (int i = 0; i < 5000; ++i) keys.push_back("tkey-" + std::to_string(i));
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(index.add(keys[i]), std::pair(i, true)) << keys[i];
  for (size_t i = 0; i < keys.size(); ++i) {
    // Adding a known key again returns its first number with false and must not use up a new one,
    // which the size check below confirms.
    EXPECT_EQ(index.add(keys[i]), std::pair(i, false)) << keys[i];
    EXPECT_EQ(index.find(keys[i]), i) << keys[i];
  }
  EXPECT_EQ(index.size(), keys.size());
  // "tkey-" is a prefix of 5000 stored keys, and "b" and "n" are prefixes of "bab" and "n3", so a
  // lookup that compared only part of a key would find them. "tkey-5000" is one past the last key
  // added.
  for (const char* absent : {"tkey-5000", "tkey-", "tb", "b", "n"}) EXPECT_EQ(index.find(absent), JoinIndex::npos);
}

}  // namespace
}  // namespace mosk::db
