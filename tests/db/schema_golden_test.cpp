#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/project_fixture.h"

namespace mosk::db {
namespace {

// Writes a value that may be NULL, which get_text would refuse with an exception. A foreign key's
// target column is NULL when its REFERENCES clause names only the table.
std::string opt(const Statement& st, int i) {
  if (st.is_null(i)) return "NULL";
  if (st.column_type(i) == SQLITE_INTEGER) return std::to_string(st.get_int(i));
  return st.get_text(i);
}

// A readable description of the schema: per table its columns (type, not
// null, default, primary key), foreign keys, indexes (unique, columns, partial
// condition) and the stored CREATE text (which alone shows checks and
// collations); then the triggers.
std::string describe_schema(Connection& c) {
  std::ostringstream out;
  std::vector<std::string> tables;
  {
    auto st = c.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    while (st.step()) tables.push_back(st.get_text(0));
  }
  for (const auto& t : tables) {
    out << "TABLE " << t << "\n";
    {
      // pk is the column's place in the primary key, counted from 1, and 0 outside it, so a
      // two-column key prints as PK1 and PK2.
      auto st = c.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1) ORDER BY cid");
      st.bind(1, t);
      while (st.step())
        out << "  column " << st.get_text(0) << " " << st.get_text(1) << (st.get_int(2) ? " NOT NULL" : "")
            << (st.is_null(3) ? "" : " DEFAULT " + st.get_text(3))
            << (st.get_int(4) ? " PK" + std::to_string(st.get_int(4)) : "") << "\n";
    }
    {
      auto st = c.prepare(
          "SELECT id, seq, \"table\", \"from\", \"to\", on_update, on_delete FROM pragma_foreign_key_list(?1) "
          "ORDER BY id, seq");
      st.bind(1, t);
      while (st.step())
        out << "  fk " << st.get_int(0) << "." << st.get_int(1) << " " << st.get_text(3) << " -> " << st.get_text(2)
            << "(" << opt(st, 4) << ") on update " << st.get_text(5) << " on delete " << st.get_text(6) << "\n";
    }
    {
      auto st = c.prepare(
          "SELECT il.name, il.\"unique\", il.origin, il.partial, "
          "(SELECT group_concat(name, ', ') FROM (SELECT name FROM pragma_index_info(il.name) ORDER BY seqno)), "
          "(SELECT sql FROM sqlite_master m WHERE m.name = il.name) "
          "FROM pragma_index_list(?1) il ORDER BY il.name");
      st.bind(1, t);
      while (st.step()) {
        out << "  index " << st.get_text(0) << (st.get_int(1) ? " UNIQUE" : "") << " (" << opt(st, 4) << ") origin "
            << st.get_text(2);
        // Indexes that SQLite makes for constraints have NULL as their sql, so column 5 is read
        // just for partial ones, which come from a CREATE INDEX statement.
        if (st.get_int(3)) {
          std::string sql = st.get_text(5);
          // Keeps the condition alone: "CREATE INDEX i ON t(a) WHERE b IS NULL" gives " WHERE b IS
          // NULL". The script needs WHERE in capitals with a space on each side; otherwise find
          // returns npos and substr throws.
          out << " partial" << sql.substr(sql.find(" WHERE "));
        }
        out << "\n";
      }
    }
    out << "  sql " << c.query_text("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1", t) << "\n";
  }
  auto st = c.prepare("SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name");
  while (st.step()) out << "TRIGGER " << st.get_text(0) << " ON " << st.get_text(1) << "\n  " << st.get_text(2) << "\n";
  return out.str();
}

void compare_with_golden(int version) {
  auto c = testing::project_at(version);
  std::string got = describe_schema(c);
  auto golden = std::filesystem::path(__FILE__).parent_path() / "golden" / ("schema_v" + std::to_string(version) + ".txt");
  // Setting the variable to any value rewrites the golden file, and the comparison then reads back
  // what was just written. The temporary stream closes at the end of the statement, before that
  // read. The golden directory must already exist, since ofstream does not create it.
  if (std::getenv("MOSK_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << got;
  // A missing golden file reads as empty text, so a new version without one fails here.
  EXPECT_EQ(got, testing::read_bytes(golden.string())) << "schema at version " << version << " differs from " << golden;
}

TEST(SchemaGolden, Version17) { compare_with_golden(17); }
TEST(SchemaGolden, Version37) { compare_with_golden(37); }
TEST(SchemaGolden, Version62) { compare_with_golden(62); }
TEST(SchemaGolden, Version84) { compare_with_golden(84); }

}  // namespace
}  // namespace mosk::db
