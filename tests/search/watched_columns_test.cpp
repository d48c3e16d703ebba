// The kept index watches exactly the columns search reads: every statement
// that builds the index or brings it up to date (the record pass, one row's
// record, the permit attachment listing, the resolution of noted rows) runs
// under SQLite's authorizer, which reports each column a statement reads
// when it is prepared, and the columns reported equal search::kWatchedTables.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "db/migrations/migrations.h"
#include "search/capture.h"
#include "search/kinds.h"
#include "search/pdf_text.h"
#include "search/watched.h"
#include "support/project_fixture.h"
#include "support/search_builders.h"

namespace mosk::testing {
namespace search_watched_columns_test {

using Columns = std::map<std::string, std::set<std::string>>;

Columns watched() {
  Columns out;
  for (const auto& w : search::kWatchedTables) {
    const auto columns = watched_columns(w.columns);
    out[std::string(w.table)] = std::set<std::string>(columns.begin(), columns.end());
  }
  return out;
}

// A table's key is watched whether or not a statement reads it: it names
// the row a note is about.
bool is_key(const std::string& table, const std::string& column) {
  for (const auto& w : search::kWatchedTables)
    if (w.table == table) return w.key == column;
  return false;
}

// The columns of the project's tables that statements prepared while `on`
// read (rowids left out: no write changes them; table-valued functions such
// as json_tree are no tables of the project).
struct Reads {
  std::set<std::string> tables;
  bool on = false;
  Columns columns;
  static int record(void* self, int action, const char* table, const char* column, const char* db, const char*) {
    auto& r = *static_cast<Reads*>(self);
    if (r.on && action == SQLITE_READ && table && column && db && std::string_view(db) == "main" &&
        std::string_view(column) != "ROWID" && r.tables.count(table))
      r.columns[table].insert(column);
    return SQLITE_OK;
  }
};

TEST(WatchedColumns, EverySearchStatementReadsExactlyTheWatchedColumns) {
  db::Connection c = project_at(db::migrations::supported_version());
  // A row of every family and of every table a family reads beside its own,
  // so that the per-row side reads are prepared too.
  const std::string space = insert_row(c, "spaces", {{"name", "Kitchen"}});
  const std::string product = insert_row(c, "products", {{"name", "Oak table"}, {"space_id", space}});
  const std::string alt = insert_row(c, "alternatives", {{"product_id", product}, {"name", "Oak"}});
  alternative_document(c, alt, "Data sheet");
  insert_row(c, "schemes", {{"name", "Warm"}});
  insert_row(c, "presentations", {{"name", "Client"}});
  const std::string version = insert_row(c, "versions", {{"name", "First"}, {"ordinal", 1}});
  insert_row(c, "color_swatches", {{"name", "Sand"}, {"hex", "#c2b280"}});
  const std::string list = insert_row(c, "task_lists", {{"name", "Buy"}});
  insert_row(c, "task_groups", {{"list_id", list}, {"name", "Soon"}});
  insert_row(c, "tasks", {{"list_id", list}, {"title", "Order oak"}});
  const std::string board = insert_row(c, "boards", {{"name", "Mood"}});
  insert_row(c, "board_items", {{"board_id", board}, {"type", "text"}, {"data", R"({"content":"oak"})"}});
  const std::string drawing = insert_row(c, "drawings", {{"name", "Ground floor"}, {"space_id", space}});
  insert_row(c, "plan_markup_elements",
             {{"version_id", version},
              {"drawing_id", drawing},
              {"kind", "text"},
              {"x", 0.0},
              {"y", 0.0},
              {"width", 1.0},
              {"height", 1.0},
              {"data", R"({"text":"door"})"}});
  insert_row(c, "schedule_items", {{"name", "Floor"}});
  const std::string kase = insert_row(c, "byggesak_cases", {{"name", "Garage"}});
  const std::string section = insert_row(c, "byggesak_sections", {{"case_id", kase}, {"name", "Drawings"}});
  const std::string slot =
      insert_row(c, "byggesak_slots", {{"case_id", kase}, {"section_id", section}, {"title", "Site plan"}});
  const std::string attachment = current_attachment(c, slot, "h1");
  insert_row(c, "byggesak_overlay_elements",
             {{"attachment_id", attachment},
              {"type", "note"},
              {"x", 0.0},
              {"y", 0.0},
              {"width", 1.0},
              {"height", 1.0},
              {"data", R"({"note":"n"})"}});
  insert_row(c, "byggesak_form_values", {{"attachment_id", attachment}, {"values_json", R"({"owner":"Ola"})"}});
  insert_row(c, "documents", {{"slot_id", slot}, {"title", "Letter"}});
  insert_row(c, "byggesak_correspondence",
             {{"case_id", kase}, {"direction", "in"}, {"correspondence_date", "2024-05-02"}});
  ASSERT_TRUE(search::capture::install(c));
  const Columns expected = watched();
  // One change in every watched table, for the resolution of noted rows.
  for (const auto& [table, columns] : expected)
    c.exec("UPDATE " + table + " SET " + *columns.rbegin() + " = " + *columns.rbegin() +
           " WHERE rowid = "
           "(SELECT MIN(rowid) FROM " +
           table + ")");

  // Statements are prepared once per connection, and this one has prepared
  // none of search's yet: each is seen as it is first prepared.
  Reads reads;
  for (const auto& name : column(c, "SELECT name FROM sqlite_schema WHERE type = 'table'")) reads.tables.insert(name);
  sqlite3_set_authorizer(c.raw(), &Reads::record, &reads);
  reads.on = true;
  CollectingSink sink;
  search::kinds::index_all(c, sink);
  for (int32_t run = 0; run < search::kFamilyCount; ++run) search::kinds::index_one(c, run, "none", sink);
  search_pdf_text::index_permit_pdf_text(c, nullptr, sink);
  const auto affected = search::capture::take(c, 1'000'000);
  reads.on = false;
  sqlite3_set_authorizer(c.raw(), nullptr, nullptr);
  ASSERT_TRUE(affected.has_value());
  EXPECT_TRUE(affected->attachments);
  EXPECT_GE(sink.docs.size(), 20u);

  for (const auto& [table, columns] : reads.columns) {
    auto it = expected.find(table);
    if (it == expected.end()) {
      ADD_FAILURE() << "search reads " << table << " (" << ::testing::PrintToString(columns)
                    << ") and the kept index does not watch it";
      continue;
    }
    for (const auto& name : columns)
      EXPECT_TRUE(it->second.count(name)) << "search reads " << table << "." << name << ", which is not watched";
  }
  for (const auto& [table, columns] : expected)
    for (const auto& name : columns)
      EXPECT_TRUE(reads.columns[table].count(name) || is_key(table, name))
          << table << "." << name << " is watched but search never reads it";
}

}  // namespace search_watched_columns_test
}  // namespace mosk::testing
