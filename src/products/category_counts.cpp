/*
 * Groups the products table by category in a single query and maps each group to a record, so a
 * category without live products gets no entry at all.
 */
#include "products/category_counts.h"

namespace mosk::products::category_counts {

std::vector<records::CategoryCount> count_by_category(db::Connection& conn) {
  return db::query_rows(conn,
                        "SELECT category, COUNT(*) FROM products WHERE deleted_at IS NULL AND category IS NOT NULL "
                        "GROUP BY category",
                        [](const db::Statement& st) { return records::CategoryCount{st.get_text(0), st.get_int(1)}; });
}

}  // namespace mosk::products::category_counts
