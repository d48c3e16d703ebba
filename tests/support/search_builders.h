#pragma once
// Rows of every searchable kind, placed with plain SQL on any project
// connection (an in-memory database at the current version, a project file,
// or the open project), and what the search tests compare.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "search/kinds.h"

namespace mosk::testing {

using Cols = std::vector<std::pair<std::string, db::Value>>;

// Inserts one row into `table`. An `id`, `created_at` and `updated_at` the
// row does not give are added when the table has them (ids "<table>-N").
// Returns the row's id, or "" for a table without one.
std::string insert_row(db::Connection& c, const std::string& table, Cols cols);

// The file row and the document row of an alternative's attached file.
void alternative_document(db::Connection& c, const std::string& alt_id, const std::optional<std::string>& label);
// A permit attachment revision of `slot_id` holding the file `hash`, made
// the slot's current attachment; returns its id.
std::string current_attachment(db::Connection& c, const std::string& slot_id, const std::string& hash,
                               const std::optional<std::string>& file_name = "plan.pdf");

// Collects the documents of the record pass.
struct CollectingSink final : search::SearchSink {
  std::vector<search::SearchDocument> docs;
  void add(search::SearchDocument doc) override { docs.push_back(std::move(doc)); }
};
// "kind|ref_id|title|context|secondary|landing" (context "-" when absent).
std::string describe(const search::SearchDocument& doc);
std::vector<std::string> describe_all(const std::vector<search::SearchDocument>& docs);

// The column names of a search::WatchedTable's list, in its order.
std::vector<std::string> watched_columns(std::string_view list);

}  // namespace mosk::testing
