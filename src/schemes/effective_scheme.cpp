/*
 * Evaluates the shared effective-scheme expression for one product and reads the active
 * presentation's id from meta, each as a single-value query on the caller's connection.
 */
#include "schemes/effective_scheme.h"

namespace mosk::schemes {

std::optional<std::string> effective_scheme_for_product(db::Connection& conn, std::string_view product_id) {
  static const std::string sql = "SELECT " + std::string(kEffectiveSchemeSql) + " FROM products p WHERE p.id = ?1";
  return conn.query_opt_text(sql, product_id);
}

std::string query_active_presentation_id(db::Connection& conn) {
  return conn.query_text("SELECT value FROM meta WHERE key = 'active_presentation_id'");
}

}  // namespace mosk::schemes
