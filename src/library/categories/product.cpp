/*
 * Keeps custom product categories and the hidden flags of built-in ones in one table,
 * product_categories, told apart by origin. Creating turns the name into a slug, the slug into an
 * unused id, and then inserts and reads back the row. Renames and deletes go through
 * update_live_custom, which reports whether a live custom row matched. reassign_in_project works
 * on the project's connection instead and does not touch product_categories.
 */
#include "library/categories/product.h"

#include "error/app_error.h"
#include "fields/scope_reassign.h"
#include "categories/product_categories.h"
#include "library/categories/table.h"
#include "project/project_settings.h"
#include "util/unicode.h"

namespace mosk::library::categories::product {

namespace {

// Column 4 is the hidden flag, stored as an integer, so any nonzero value reads as true.
ProductCategory category_from_row(const db::Statement& st) {
  return ProductCategory{st.get_text(0), st.get_text(1), st.get_text(2), st.get_int(3),
                         st.get_int(4) != 0,  st.get_text(5), st.get_text(6)};
}

ProductCategory read_category(db::Connection& conn, const std::string& id) {
  return db::query_row(
      conn, "SELECT id, name, origin, position, hidden, created_at, updated_at FROM product_categories WHERE id = ?1",
      category_from_row, id);
}

// Sets deleted_at and updated_at of the live custom row `id`; true when there was one.
bool soft_delete(dispatch::Write& w, const std::string& id) {
  return update_live_custom(w.conn, "product_categories", "deleted_at = ?2, updated_at = ?2", id, w.now());
}

[[noreturn]] void not_found(const std::string& id) { throw AppError::invalid("custom category not found: " + id); }

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

// A separator is only noted in gap and written before the next kept character, so none appears at
// either end. The bytes of a non-ASCII letter count as separators: "Blå dør" gives "bl_d_r".
std::string slugify(std::string_view name) {
  std::string slug;
  bool gap = false;
  for (char c : to_lower(name)) {
    if (!is_ascii_alnum(c)) {
      gap = true;
      continue;
    }
    if (gap && !slug.empty()) slug += '_';
    gap = false;
    slug += c;
  }
  return slug.empty() ? "category" : slug;
}

// With "cat_lamp" and "cat_lamp_2" present, the loop tries both and returns "cat_lamp_3".
std::string unique_custom_id(db::Connection& conn, std::string_view slug) {
  const std::string base = "cat_" + std::string(slug);
  auto taken = [&](const std::string& id) {
    try {
      auto st = conn.prepare("SELECT 1 FROM product_categories WHERE id = ?1");
      st.bind(1, id);
      return st.step();
    } catch (const db::SqliteError&) {
      // Answering false ends the search; answering true on a lasting error would keep the loop
      // running.
      return false;
    }
  };
  std::string id = base;
  for (int n = 2; taken(id); ++n) id = base + "_" + std::to_string(n);
  return id;
}

std::vector<ProductCategory> list_custom(db::Connection& conn) {
  return db::query_rows(conn,
                        "SELECT id, name, origin, position, hidden, created_at, updated_at FROM product_categories"
                        " WHERE origin = 'custom' AND deleted_at IS NULL ORDER BY position ASC, created_at ASC",
                        category_from_row);
}

std::vector<std::string> hidden_builtins(db::Connection& conn) {
  // A built-in category shown again keeps its row with hidden = 0, so a row alone does not mean
  // hidden.
  return db::query_rows(
      conn, "SELECT id FROM product_categories WHERE origin = 'built_in' AND hidden = 1 AND deleted_at IS NULL",
      [](const db::Statement& st) { return st.get_text(0); });
}

ProductCategory create(dispatch::Write& w, const std::string& name) {
  const std::string id = unique_custom_id(w.conn, slugify(name));
  w.conn.execute(
      "INSERT INTO product_categories (id, name, origin, position, hidden, created_at, updated_at)"
      " VALUES (?1, ?2, 'custom', ?3, 0, ?4, ?4)",
      id, name, next_index(w.conn, "product_categories"), w.now());
  return read_category(w.conn, id);
}

// Only the name changes. The id keeps the slug of the first name, so references to it still hold.
ProductCategory rename(dispatch::Write& w, const std::string& id, const std::string& name) {
  if (!update_live_custom(w.conn, "product_categories", "name = ?2, updated_at = ?3", id, name, w.now()))
    not_found(id);
  return read_category(w.conn, id);
}

void delete_custom(dispatch::Write& w, const std::string& id) {
  if (!soft_delete(w, id)) not_found(id);
}

// Drops the result that delete_custom turns into an error, since a merge source may be a built-in
// slug.
void retire_merged_source(dispatch::Write& w, const std::string& id) { soft_delete(w, id); }

void require_builtin_slug(std::string_view id) {
  if (!product_categories::is_builtin_slug(id)) throw AppError::invalid("not a built-in category: " + std::string(id));
}

// The first call inserts a row with the slug as its name; later calls change only hidden and
// updated_at, so created_at stays. The slug is not checked here; require_builtin_slug does that.
void set_builtin_hidden(dispatch::Write& w, const std::string& slug, bool hidden) {
  w.conn.execute(
      "INSERT INTO product_categories (id, name, origin, position, hidden, created_at, updated_at)"
      " VALUES (?1, ?1, 'built_in', 0, ?2, ?3, ?3)"
      " ON CONFLICT(id) DO UPDATE SET hidden = ?2, updated_at = ?3",
      slug, hidden, w.now());
}

int64_t reassign_in_project(dispatch::Write& w, const std::string& from, const std::optional<std::string>& into) {
  const int64_t changed = project_settings::reassign_product_category(w.conn, from, into, w.now());
  // A product can be without a category but a field definition needs a scope, hence "core" when
  // into is none. The returned count leaves these definitions out.
  field_defs::scope_reassign::reassign_scope(w.conn, from, into.value_or("core"), w.now());
  return changed;
}

}  // namespace mosk::library::categories::product

MOSK_JSON_RECORD_INSTANCE(mosk::library::categories::product::ProductCategory)
