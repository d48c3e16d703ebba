/*
 * Copies a product by inserting its rows again under new keys. duplicate_product reads the source,
 * allocates a code, then calls copy_rows for each set of rows and names only the columns that must
 * differ; an INSERT ... SELECT carries the others over inside the database. While the alternatives
 * are copied, their old and new ids are kept as pairs. Once the rows that refer to alternatives
 * have been copied too, those pairs redirect them. All of it runs on the connection of the Write
 * passed in.
 */
#include "products/duplicate.h"

#include <algorithm>

#include "error/app_error.h"
#include "spaces/room_codes/ref_codes.h"
#include "util/ids.h"

namespace mosk::products::duplicate {

namespace {

// Quotes a table or column name for SQL, doubling any quote inside it: a"b becomes "a""b". Names
// cannot be bound as parameters, and quoting also lets a column be called by an SQL keyword.
std::string sql_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// What the copy's code and position are worked out from; the product's other columns are never
// read into the program.
struct Source {
  std::optional<std::string> ref_code;
  double position = 0;
  std::optional<std::string> room;
};

Source read_source(db::Connection& conn, std::string_view id) {
  // A SqliteError in here ends in the same refusal as a product that is missing or deleted.
  try {
    auto st = conn.prepare("SELECT ref_code, position, room FROM products WHERE id = ?1 AND deleted_at IS NULL");
    st.bind(1, id);
    if (st.step()) return {st.get_opt_text(0), st.get_double(1), st.get_opt_text(2)};
  } catch (const db::SqliteError&) {
  }
  throw AppError::invalid("product not found");
}

// The room code the copy's number is allocated under.
std::optional<std::string> room_code_for(db::Connection& conn, const records::RefFormat& format, const Source& src) {
  if (src.room) return ref_codes::ensure_room_prefix(conn, *src.room);
  if (format.position == records::RefPosition::After || !src.ref_code) return std::nullopt;
  // A room-less product coded "W07" keeps numbering under "W".
  const std::string& code = *src.ref_code;
  // Cuts before the first digit, hyphen or dot: "AB-12" gives "AB", and "12" gives nothing and so
  // no room code. A code without any of these characters is taken whole, since substr accepts npos
  // as the length.
  const size_t end = code.find_first_of("0123456789-.");
  std::string lead = code.substr(0, end);
  if (lead.empty()) return std::nullopt;
  return lead;
}

std::vector<std::string> ids(db::Connection& conn, const std::string& sql, std::string_view product_id) {
  // The ids are gathered in full before the caller inserts anything, so rows added by the copying
  // loop cannot turn up in the list it walks.
  return db::query_rows(conn, sql, [](const db::Statement& st) { return st.get_text(0); }, product_id);
}

// The references to an alternative that follow it to its copy.
constexpr std::pair<std::string_view, std::string_view> kAltReferences[] = {
    {"scheme_products", "chosen_alt_id"},
    {"presentation_product_choices", "chosen_alt_id"},
    {"scheme_items", "alternative_id"},
};

}  // namespace

std::vector<std::string> table_columns(db::Connection& conn, std::string_view table) {
  return db::query_rows(conn, "SELECT name FROM pragma_table_info(?1) ORDER BY cid",
                        [](const db::Statement& st) { return st.get_text(0); }, table);
}

int64_t copy_rows(db::Connection& conn, std::string_view table, std::string_view condition,
                  const std::vector<db::Value>& params, const std::vector<Replacement>& replacements) {
  const auto columns = table_columns(conn, table);
  if (columns.empty()) return 0;
  // The condition's parameters keep their numbers and the replacements are numbered after them, in
  // the table's column order. With one parameter and new values for id and product_id, the select
  // list holds ?2 and ?3 while the condition still reads ?1.
  std::vector<db::Value> values = params;
  std::string into, select;
  for (const std::string& column : columns) {
    if (!into.empty()) into += ", ", select += ", ";
    into += sql_identifier(column);
    auto r = std::find_if(replacements.begin(), replacements.end(),
                          [&](const Replacement& x) { return x.first == column; });
    if (r == replacements.end()) {
      select += sql_identifier(column);
    } else {
      values.push_back(r->second);
      select += "?" + std::to_string(values.size());
    }
  }
  auto st = conn.prepare("INSERT INTO " + sql_identifier(table) + " (" + into + ") SELECT " + select + " FROM " +
                         sql_identifier(table) + " WHERE " + std::string(condition));
  // SQLite counts parameters from 1, the vector from 0.
  for (size_t i = 0; i < values.size(); ++i) st.bind(static_cast<int>(i + 1), values[i]);
  return st.run();
}

Product duplicate_product(dispatch::Write& w, std::string_view source_id) {
  db::Connection& conn = w.conn;
  const std::string& now = w.now();
  const std::string copy_id = new_uuid();
  // Comes before the code is allocated and any row is copied, so a missing source is refused with
  // no copy begun.
  const Source src = read_source(conn, source_id);

  const auto format = ref_codes::load_ref_format(conn);
  const std::string code = ref_codes::next_ref_code(conn, format, room_code_for(conn, format, src), copy_id);
  // A source at 3 gives 3.5, which sorts ahead of a neighbour at 4. The scheme links below get the
  // same number.
  const double position = src.position + 0.5;
  const db::Value source{std::string(source_id)}, copy{copy_id}, stamp{now};

  copy_rows(conn, "products", "id = ?1", {source},
            {{"id", copy}, {"ref_code", code}, {"position", position}, {"created_at", stamp}, {"updated_at", stamp}});

  // Pairs of source alternative and its copy, needed again at the end to redirect choices.
  std::vector<std::pair<std::string, std::string>> alt_copies;
  for (const std::string& alt : ids(conn,
                                    "SELECT id FROM alternatives WHERE product_id = ?1 AND deleted_at IS NULL "
                                    "ORDER BY position",
                                    source_id)) {
    const std::string alt_copy = new_uuid();
    copy_rows(conn, "alternatives", "id = ?1", {alt},
              {{"id", alt_copy}, {"product_id", copy}, {"created_at", stamp}, {"updated_at", stamp}});
    copy_rows(conn, "alternative_images", "alt_id = ?1", {alt}, {{"alt_id", alt_copy}});
    copy_rows(conn, "alternative_documents", "alt_id = ?1", {alt}, {{"alt_id", alt_copy}});
    alt_copies.emplace_back(alt, alt_copy);
  }

  // The query for the ids would fail on a missing table, so its presence is asked first; copy_rows
  // copes with that by itself. Rows are copied one at a time because each needs an id of its own.
  if (!table_columns(conn, "measure_rows").empty())
    for (const std::string& row :
         ids(conn, "SELECT id FROM measure_rows WHERE product_id = ?1 AND deleted_at IS NULL", source_id))
      copy_rows(conn, "measure_rows", "id = ?1", {row},
                {{"id", new_uuid()}, {"product_id", copy}, {"created_at", stamp}, {"updated_at", stamp}});

  copy_rows(conn, "product_fields", "product_id = ?1", {source}, {{"product_id", copy}});
  // The copied links still hold the source's chosen_alt_id; the loop at the end changes it.
  copy_rows(conn, "scheme_products", "product_id = ?1", {source},
            {{"product_id", copy}, {"position", position}, {"created_at", stamp}, {"updated_at", stamp}});
  // Older files only: the per-presentation choices were folded into the
  // scheme links, and the table is gone from current files.
  copy_rows(conn, "presentation_product_choices", "product_id = ?1", {source},
            {{"product_id", copy}, {"updated_at", stamp}});

  if (!table_columns(conn, "scheme_items").empty())
    for (const std::string& item :
         ids(conn, "SELECT id FROM scheme_items WHERE product_id = ?1 AND deleted_at IS NULL", source_id))
      copy_rows(conn, "scheme_items", "id = ?1", {item},
                {{"id", new_uuid()}, {"product_id", copy}, {"created_at", stamp}, {"updated_at", stamp}});

  // Has to run after the links and items are copied, as it edits those copies. The product_id
  // condition limits each update to the copy's rows, so the source keeps its own choices.
  for (const auto& [table, column] : kAltReferences) {
    if (!conn.table_exists(table)) continue;
    auto st = conn.prepare("UPDATE " + std::string(table) + " SET " + std::string(column) + " = ?1 WHERE product_id = ?2 AND " +
                           std::string(column) + " = ?3");
    for (const auto& [old_id, new_id] : alt_copies) {
      st.bind_all(new_id, copy_id, old_id);
      st.run();
      // Makes the prepared statement ready to be bound and run for the next pair.
      st.reset();
    }
  }

  w.log("products", copy_id, "insert");
  return get_product(conn, copy_id);
}

}  // namespace mosk::products::duplicate
