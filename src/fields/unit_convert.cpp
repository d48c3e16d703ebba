/*
 * Walks the live rows of both value stores for one field definition, either to convert its numbers
 * to another unit or to count the rows that hold it. The kStores table supplies the names and SQL,
 * so the same loop body serves products and alternatives. Converting reads a store's rows whole
 * and writes them back one by one, throwing at the first value it cannot handle; counting steps
 * through a statement and writes nothing.
 */
#include "fields/unit_convert.h"

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "error/app_error.h"
#include "fields/values_object.h"
#include "json/record.h"
#include "products/quantities.h"

namespace mosk::field_defs::unit_convert {

namespace {

struct Store {
  const char* table;
  const char* column;
  const char* select_live;  // id and values of the live rows
  // Sets the values column alone, so a conversion leaves the row's updated_at as it was.
  const char* write_back;
};

// The two value stores, in the order every walk takes them.
constexpr std::array<Store, 2> kStores = {{
    {"products", "spec_json", "SELECT id, spec_json FROM products WHERE deleted_at IS NULL",
     "UPDATE products SET spec_json = ?1 WHERE id = ?2"},
    {"alternatives", "field_values", "SELECT id, field_values FROM alternatives WHERE deleted_at IS NULL",
     "UPDATE alternatives SET field_values = ?1 WHERE id = ?2"},
}};

using Row = std::pair<std::string, std::string>;

std::vector<Row> live_rows(db::Connection& conn, const Store& store) {
  return db::query_rows(conn, store.select_live,
                        [](const db::Statement& st) { return Row{st.get_text(0), st.get_text(1)}; });
}

std::string where(const Store& store, const std::string& row_id) {
  return std::string(store.table) + "." + store.column + " for " + row_id;
}

}  // namespace

int64_t convert_stored_values(db::Connection& conn, std::string_view id, std::string_view from, std::string_view to) {
  const std::string key(id);
  int64_t rewritten = 0;
  for (const auto& store : kStores) {
    // Read whole before the first write, so the rewrite never meets its own rows.
    for (const auto& [row_id, text] : live_rows(conn, store)) {
      // The whole object is parsed and written back, so the row's other fields survive; only the
      // member under this id changes.
      Json values = read_values_object(text, store.table, store.column, row_id);
      auto member = values.find(key);
      if (member == values.end() || member->is_null()) continue;
      // Rows before this one may already be rewritten when this throws, which is why the caller
      // needs a transaction to undo them.
      if (!member->is_number())
        throw AppError::invalid(where(store, row_id) + ": value for field_def " + key + " is not a number");
      const auto converted = quantities::convert_unit(member->get<double>(), from, to);
      // A result that is not finite could not be stored as JSON: refuse the
      // change rather than lose the value.
      if (!converted || !std::isfinite(*converted))
        throw AppError::invalid("cannot convert field value from unit '" + std::string(from) + "' to '" +
                                std::string(to) + "'");
      *member = *converted;
      conn.execute(store.write_back, values_text(std::move(values)), row_id);
      ++rewritten;
    }
  }
  return rewritten;
}

int64_t count_field_values(db::Connection& conn, std::string_view id) {
  const std::string key(id);
  int64_t count = 0;
  for (const auto& store : kStores) {
    auto st = conn.prepare(std::string("SELECT ") + store.column + " FROM " + store.table +
                           " WHERE deleted_at IS NULL");
    while (st.step()) {
      Json values;
      try {
        values = json::parse(st.get_text(0));
      } catch (const json::ReadError& e) {
        throw AppError::invalid(std::string(store.table) + "." + store.column + " is not valid JSON: " + e.what());
      }
      // Unlike the conversion, which refuses such a row, counting passes over JSON such as [] or
      // 3. For an id f, the rows {"f":0}, {"f":null}, {} and {"f":2} count as 2.
      if (!values.is_object()) continue;
      auto member = values.find(key);
      if (member != values.end() && !member->is_null()) ++count;
    }
  }
  return count;
}

}  // namespace mosk::field_defs::unit_convert
