/*
 * Reads products through one fixed column order: the select list cut from kGetProductSql serves
 * the single read and both lists, and map_product_row picks its columns by index, 0 to 28. A
 * column added or moved in that statement therefore needs the same change in the reader. The list
 * statements are assembled on first use and kept for the life of the process.
 */
#include "products/store.h"

#include "error/app_error.h"
#include "util/unicode.h"

namespace mosk::products {

namespace {

// "SELECT id, ref_code, ... deduction_limit_m2": the select list of the
// one-product statement, shared by every product read.
constexpr std::string_view kSelectColumns = kGetProductSql.substr(0, kGetProductSql.find(" FROM products"));

// Checked in SQLite's buffer, copied once it passes.
std::string checked(std::string_view value, int i) {
  if (!is_valid_utf8(value))
    throw db::SqliteError(SQLITE_MISMATCH, SQLITE_MISMATCH, "Invalid UTF-8 text at index: " + std::to_string(i));
  // The copy lets the value outlive the row, as SQLite's column text lasts only until the
  // statement steps, resets or is finalized.
  return std::string(value);
}

std::string text(const db::Statement& st, int i) { return checked(st.get_text_view(i), i); }

// NULL becomes an absent value, while an empty text stays an empty string. For the room column
// that difference decides visibility.
std::optional<std::string> opt_text(const db::Statement& st, int i) {
  const auto value = st.get_opt_text_view(i);
  if (!value) return std::nullopt;
  return checked(*value, i);
}

std::string text_or(const db::Statement& st, int i, std::string_view fallback) {
  const auto value = st.get_opt_text_view(i);
  return value ? checked(*value, i) : std::string(fallback);
}

bool flag_or(const db::Statement& st, int i, bool fallback) { return st.is_null(i) ? fallback : st.get_int(i) != 0; }

std::vector<Product> read_all(db::Connection& conn, const std::string& sql) {
  return db::query_rows(conn, sql, [](const db::Statement& st) { return map_product_row(st); });
}

// The product columns of the rows meeting `condition`, in list order.
std::string select_where(std::string_view condition) {
  // The condition becomes part of the SQL text and read_all binds nothing, so it must be a
  // complete fragment without parameters. created_at settles equal positions, which can occur
  // because create_product counts positions per scheme.
  std::string sql(kSelectColumns);
  sql.append(" FROM products WHERE ").append(condition).append(" ORDER BY position ASC, created_at ASC");
  return sql;
}

}  // namespace

Product map_product_row(const db::Statement& st) {
  Product p;
  p.id = text(st, 0);
  p.ref_code = opt_text(st, 1);
  p.name = text(st, 2);
  p.category = opt_text(st, 3);
  p.room = opt_text(st, 4);
  p.position = st.get_double(5);
  p.status = text(st, 6);
  p.image_hash = opt_text(st, 7);
  p.created_at = text(st, 8);
  p.updated_at = text(st, 9);
  p.demand_qty = st.get_opt_double(10);
  p.demand_unit = opt_text(st, 11);
  p.waste_factor_pct = st.get_opt_double(12).value_or(0);
  p.target_width = st.get_opt_double(13);
  p.target_height = st.get_opt_double(14);
  p.target_dim_unit = text_or(st, 15, default_target_dim_unit);
  p.ai_summary = opt_text(st, 16);
  p.summary_edited = flag_or(st, 17, false);
  p.installation_pattern = opt_text(st, 18);
  p.goal_enabled = flag_or(st, 19, false);
  p.budget_goal_amount = st.get_opt_double(20);
  p.budget_goal_basis = opt_text(st, 21);
  // The one flag whose NULL reads as true.
  p.budget_goal_incl_vat = flag_or(st, 22, true);
  p.requirement_note = opt_text(st, 23);
  p.quantity_mode = text_or(st, 24, default_quantity_mode);
  p.or_equivalent = flag_or(st, 25, false);
  p.ceiling_height_mm = st.get_opt_double(26);
  p.wallpaper_trim_mm = st.get_opt_double(27);
  p.deduction_limit_m2 = st.get_opt_double(28);
  return p;
}

Product get_product(db::Connection& conn, std::string_view id) {
  auto st = conn.prepare(kGetProductSql);
  st.bind(1, id);
  // A soft-deleted product gives no row either, so unknown and deleted ids end in the same error.
  if (!st.step()) throw db::NoRowsError();
  return map_product_row(st);
}

const std::string& list_visible_sql() {
  // Built once, when first called; later calls return a reference to the same string.
  static const std::string sql = select_where(kVisibleProductSql);
  return sql;
}

const std::string& list_all_sql() {
  static const std::string sql = select_where("deleted_at IS NULL");
  return sql;
}

std::vector<Product> list_visible(db::Connection& conn) { return read_all(conn, list_visible_sql()); }
std::vector<Product> list_all(db::Connection& conn) { return read_all(conn, list_all_sql()); }

std::vector<std::string> visible_ids(db::Connection& conn) {
  // No ORDER BY, as reorder_products needs the ids only as a set to check against.
  static const std::string sql = "SELECT id FROM products WHERE " + std::string(kVisibleProductSql);
  return db::query_rows(conn, sql, [](const db::Statement& st) { return st.get_text(0); });
}

bool is_live(db::Connection& conn, std::string_view id) {
  // EXISTS yields one row, 0 or 1, even for an unknown id, so there is a value to read in both
  // cases.
  return conn.query_int("SELECT EXISTS (SELECT 1 FROM products WHERE id = ?1 AND deleted_at IS NULL)", id) != 0;
}

// Gives a command an error naming the id, where get_product would throw NoRowsError.
void require_live(db::Connection& conn, std::string_view id) {
  if (!is_live(conn, id)) throw AppError::invalid("product not found: " + std::string(id));
}

}  // namespace mosk::products
