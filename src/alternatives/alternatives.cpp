/*
 * Changes rows of the alternatives table, and of scheme_products for the chosen one, through the
 * connection of the caller's Write. The functions share a pattern: establish that the target is
 * live, run the SQL with w.now() as the timestamp, log the change, then read the row or the
 * product's list back, so the caller gets what is stored and not what was sent. Deletion marks the
 * row instead of removing it, which is why the lookups here filter on deleted_at IS NULL.
 */
#include "alternatives/alternatives.h"

#include "schemes/effective_scheme.h"
#include "db/change_log.h"
#include "dispatch/rules.h"
#include "error/app_error.h"
#include "products/store.h"
#include "util/ids.h"

namespace mosk::alternatives {

// EXISTS yields a row holding 0 or 1 in either case, so a missing id and a deleted one end in the
// same refusal.
void require_live(db::Connection& conn, std::string_view id) {
  if (conn.query_int("SELECT EXISTS (SELECT 1 FROM alternatives WHERE id = ?1 AND deleted_at IS NULL)", id) == 0)
    throw AppError::invalid("alternative not found: " + std::string(id));
}

Alternative create_alternative(dispatch::Write& w, std::string_view product_id, const std::string& name) {
  products::require_live(w.conn, product_id);
  const std::string id = new_uuid();
  const double position = rules::next_position_or_first(w.conn, "alternatives", "product_id = ?1", product_id);
  std::optional<std::string> currency;
  // A database error while reading the setting counts as no default: the alternative is still
  // created.
  try {
    currency = db::meta_get(w.conn, "default_currency");
  } catch (const db::SqliteError&) {
  }
  if (currency && !currency->empty()) {
    w.conn.execute(
        "INSERT INTO alternatives (id, product_id, name, currency, position, created_at, updated_at, updated_by) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, 'solo')",
        id, product_id, name, *currency, position, w.now());
  } else {
    // The currency column is left out, not bound as null, so SQLite fills in the column's own
    // default.
    w.conn.execute(
        "INSERT INTO alternatives (id, product_id, name, position, created_at, updated_at, updated_by) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?5, 'solo')",
        id, product_id, name, position, w.now());
  }
  w.log("alternatives", id, "insert");
  return get_alternative(w.conn, id);
}

Alternative rename_alternative(dispatch::Write& w, std::string_view id, const std::string& name) {
  // Besides fetching the old name for the log, this read is the liveness check: the UPDATE below
  // matches on the id alone.
  const std::string old_name =
      w.conn.query_text("SELECT name FROM alternatives WHERE id = ?1 AND deleted_at IS NULL", id);
  if (old_name != name) {
    w.conn.execute("UPDATE alternatives SET name = ?1, updated_at = ?2 WHERE id = ?3", name, w.now(), id);
    w.log("alternatives", id, "update", "name", dispatch::json_text(old_name), dispatch::json_text(name));
  }
  return get_alternative(w.conn, id);
}

std::vector<Alternative> reorder(dispatch::Write& w, std::string_view product_id,
                                 const std::vector<std::string>& ordered_ids) {
  const auto live = db::query_rows(w.conn, "SELECT id FROM alternatives WHERE product_id = ?1 AND deleted_at IS NULL",
                                   [](const db::Statement& st) { return st.get_text(0); }, product_id);
  // Must come before the updates, which match on the id alone and would otherwise also move an
  // alternative of another product.
  rules::check_id_set(live, ordered_ids, [&](size_t actual, size_t requested) {
    return "alternatives_reorder: id set mismatch for product " + std::string(product_id) +
           " (actual: " + std::to_string(actual) + ", requested: " + std::to_string(requested) + ")";
  });
  // The index starts at 0 and positions at 1, so the order c, a, b stores c = 1.0, a = 2.0, b =
  // 3.0.
  for (size_t i = 0; i < ordered_ids.size(); ++i)
    w.conn.execute("UPDATE alternatives SET position = ?1, updated_at = ?2 WHERE id = ?3", static_cast<double>(i + 1),
                   w.now(), ordered_ids[i]);
  // One entry covers the whole reorder: it carries the product's id, not an alternative's, and the
  // new order as a JSON array.
  w.log("alternatives", product_id, "reorder", std::nullopt, std::nullopt, dispatch::compact_json(Json(ordered_ids)));
  return list_for_product(w.conn, product_id);
}

std::vector<Alternative> set_chosen(dispatch::Write& w, std::string_view id, bool chosen) {
  std::optional<std::string> product_id;
  try {
    product_id = w.conn.query_opt_text(
        "SELECT a.product_id FROM alternatives a JOIN products p ON p.id = a.product_id "
        "WHERE a.id = ?1 AND a.deleted_at IS NULL",
        id);
  } catch (const db::SqliteError&) {
  }
  if (!product_id) throw AppError::invalid("alternative not found: " + std::string(id));

  auto scheme = schemes::effective_scheme_for_product(w.conn, *product_id);
  if (!scheme) {
    try {
      scheme = db::meta_get(w.conn, "active_scheme_id");
    } catch (const db::SqliteError&) {
    }
  }
  if (scheme) {
    // Clearing stores null in the link row and does not delete it, so the product stays linked to
    // the scheme.
    const std::optional<std::string> value = chosen ? std::optional<std::string>(std::string(id)) : std::nullopt;
    // A new link starts at position 0. When the link exists, only the choice and updated_at
    // change; its position and created_at are kept.
    w.conn.execute(
        "INSERT INTO scheme_products (scheme_id, product_id, chosen_alt_id, position, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, 0, ?4, ?4) ON CONFLICT (scheme_id, product_id) "
        "DO UPDATE SET chosen_alt_id = excluded.chosen_alt_id, updated_at = excluded.updated_at",
        *scheme, *product_id, value, w.now());
  }
  w.log("scheme_products", id, "update", "chosen_alt_id", std::nullopt, chosen ? "1" : "0");
  return list_for_product(w.conn, *product_id);
}

void delete_alternative(dispatch::Write& w, std::string_view id) {
  // Also refuses a second delete, so the first deletion time is not overwritten.
  require_live(w.conn, id);
  w.conn.execute("UPDATE alternatives SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2", w.now(), id);
  w.log("alternatives", id, "delete");
}

}  // namespace mosk::alternatives
