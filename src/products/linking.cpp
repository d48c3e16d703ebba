/*
 * Adds and removes rows of scheme_products inside the caller's write, pairing each change of a
 * link with a change-log row. Including and excluding by scheme id first require a live product,
 * while unlink_product finds the scheme itself from the product's room and the active
 * presentation's mapping. The functions that return a Product read it again after the change.
 * product_schemes only reads, and neither checks the product nor filters the schemes.
 */
#include "products/linking.h"

#include "error/app_error.h"
#include "products/room_schemes.h"

namespace mosk::products::linking {

namespace {

// The row is filed under the product's id although the table is scheme_products, so the scheme id
// in the last argument is what tells one link from another.
void log_link(dispatch::Write& w, std::string_view op, std::string_view product_id, std::string_view scheme_id) {
  w.log("scheme_products", product_id, op, std::nullopt, std::nullopt, std::string(scheme_id));
}

}  // namespace

Product link_product(dispatch::Write& w, std::string_view product_id, std::string_view scheme_id) {
  require_live(w.conn, product_id);
  if (w.conn.query_int("SELECT EXISTS (SELECT 1 FROM schemes WHERE id = ?1 AND deleted_at IS NULL)", scheme_id) == 0)
    throw AppError::invalid("target scheme not found: " + std::string(scheme_id));
  // Tested before the insert so that a second include is refused with this message and leaves the
  // existing link, with its position, as it was.
  if (w.conn.query_int("SELECT EXISTS (SELECT 1 FROM scheme_products WHERE scheme_id = ?1 AND product_id = ?2)",
                       scheme_id, product_id) != 0)
    throw AppError::invalid("product is already included in scheme " + std::string(scheme_id));
  // The first link of a scheme gets 0 + 1.0 = 1.0; after a highest position of 3.5 the next is
  // 4.5. Gaps left by removed links are not filled.
  w.conn.execute(
      "INSERT INTO scheme_products (scheme_id, product_id, position, created_at, updated_at) "
      "VALUES (?1, ?2, (SELECT COALESCE(MAX(position), 0) + 1.0 FROM scheme_products WHERE scheme_id = ?1), ?3, ?3)",
      scheme_id, product_id, w.now());
  log_link(w, "include", product_id, scheme_id);
  return get_product(w.conn, product_id);
}

void unlink_from_scheme(dispatch::Write& w, std::string_view product_id, std::string_view scheme_id) {
  require_live(w.conn, product_id);
  w.conn.execute("DELETE FROM scheme_products WHERE scheme_id = ?1 AND product_id = ?2", scheme_id, product_id);
  log_link(w, "exclude", product_id, scheme_id);
}

Product unlink_product(dispatch::Write& w, std::string_view product_id) {
  // Keeps two cases apart: no row throws, while a NULL room comes back as nullopt and skips the
  // mapping below. The statement is gone when the lambda returns, before anything is written.
  auto room = [&]() -> std::optional<std::string> {
    auto st = w.conn.prepare("SELECT room FROM products WHERE id = ?1 AND deleted_at IS NULL");
    st.bind(1, product_id);
    if (!st.step()) throw AppError::invalid("product not found: " + std::string(product_id));
    return st.get_opt_text(0);
  }();
  w.touch();
  if (room) {
    if (const auto presentation = active_presentation(w.conn)) {
      if (const auto scheme = mapped_scheme(w.conn, *presentation, *room)) {
        // Logged only when a link went: a product already out of the mapped
        // scheme leaves no trace but the stamp.
        if (w.conn.execute("DELETE FROM scheme_products WHERE scheme_id = ?1 AND product_id = ?2", *scheme,
                           product_id) > 0)
          log_link(w, "exclude", product_id, *scheme);
      }
    }
  }
  return get_product(w.conn, product_id);
}

std::vector<std::string> product_schemes(db::Connection& conn, std::string_view product_id) {
  return db::query_rows(
      conn, "SELECT scheme_id FROM scheme_products WHERE product_id = ?1",
      [](const db::Statement& st) { return st.get_text(0); }, product_id);
}

}  // namespace mosk::products::linking
