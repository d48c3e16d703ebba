/*
 * Evaluates the shared kEffectiveSchemeSql expression against one products row, building the query
 * text once for later calls.
 */
#include "alternatives/effective_scheme.h"

namespace mosk::alternatives {

std::optional<std::string> effective_scheme_for_product(db::Connection& conn, std::string_view product_id) {
  static const std::string sql = "SELECT " + std::string(kEffectiveSchemeSql) + " FROM products p WHERE p.id = ?1";
  return conn.query_opt_text(sql, product_id);
}

}  // namespace mosk::alternatives
