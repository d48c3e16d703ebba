// The product list and the matrix are single queries that reach their rows
// through indexes, never by scanning the link or mapping tables.
#include <gtest/gtest.h>

#include "products/matrix.h"
#include "products/product_fixture.h"
#include "products/store.h"
#include "state/project_access.h"

namespace mosk::testing {
namespace {

class QueryPlans : public ProductTest {
 protected:
  std::string plan(const std::string& sql) {
    return db::with_conn(states().app, [&](db::Connection& c) {
      std::string out;
      for (const auto& row : rows(c, "EXPLAIN QUERY PLAN " + sql)) out += row.back() + "\n";
      return out;
    });
  }
};

TEST_F(QueryPlans, TheVisibleListUsesTheProductLinkIndex) {
  const std::string p = plan(products::list_visible_sql());
  EXPECT_NE(p.find("SEARCH sp USING COVERING INDEX sp_product"), std::string::npos) << p;
  EXPECT_NE(p.find("SEARCH pr USING INDEX sqlite_autoindex_presentation_rooms_2 (presentation_id=?)"),
            std::string::npos)
      << p;
  EXPECT_EQ(p.find("SCAN sp"), std::string::npos) << p;
  EXPECT_EQ(p.find("SCAN pr"), std::string::npos) << p;
}

TEST_F(QueryPlans, TheMatrixJoinsByKeys) {
  const std::string p = plan(products::matrix::matrix_sql());
  EXPECT_NE(p.find("SEARCH p USING INDEX sqlite_autoindex_products_1 (id=?)"), std::string::npos) << p;
  EXPECT_NE(p.find("SEARCH a USING INDEX sqlite_autoindex_alternatives_1 (id=?)"), std::string::npos) << p;
  EXPECT_EQ(p.find("SCAN sp"), std::string::npos) << p;
}

}  // namespace
}  // namespace mosk::testing
