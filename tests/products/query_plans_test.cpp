// The product list, the matrix and the room-mapping lookup are single
// queries that reach their rows through indexes, never by scanning the link
// or mapping tables.
#include <gtest/gtest.h>

#include "products/matrix.h"
#include "products/product_fixture.h"
#include "products/room_schemes.h"
#include "products/store.h"
#include "state/project_access.h"

namespace mosk::testing {
namespace {

class QueryPlans : public ProductTest {
 protected:
  // The plan's detail lines, one per line, each ending in "\n".
  std::string plan(std::string_view sql) {
    return state::with_conn(states().app, [&](db::Connection& c) {
      std::string out;
      for (const auto& row : rows(c, "EXPLAIN QUERY PLAN " + std::string(sql))) out += row.back() + "\n";
      return out;
    });
  }
  static bool has(const std::string& plan, const std::string& line_start) {
    return plan.find(line_start) == 0 || plan.find("\n" + line_start) != std::string::npos;
  }
  // Whether the plan reads every row of the table known as `alias`.
  static bool scans(const std::string& plan, const std::string& alias) {
    return has(plan, "SCAN " + alias + " ") || has(plan, "SCAN " + alias + "\n");
  }
};

TEST_F(QueryPlans, TheVisibleListReachesLinksByProduct) {
  const std::string p = plan(products::list_visible_sql());
  EXPECT_TRUE(has(p, "SEARCH sp USING INDEX sp_product (product_id=?)")) << p;
  EXPECT_TRUE(has(p, "SEARCH pr USING INDEX")) << p;
  EXPECT_FALSE(scans(p, "sp")) << p;
  EXPECT_FALSE(scans(p, "pr")) << p;
}

TEST_F(QueryPlans, TheRoomMappingIsOneKeyLookup) {
  const std::string p = plan(products::kMappedSchemeSql);
  // The unique (presentation_id, room) key of presentation_rooms.
  EXPECT_TRUE(has(p, "SEARCH presentation_rooms USING INDEX sqlite_autoindex_presentation_rooms_2 "
                     "(presentation_id=? AND room=?)"))
      << p;
}

TEST_F(QueryPlans, TheMatrixJoinsByKeys) {
  const std::string p = plan(products::matrix::matrix_sql());
  EXPECT_TRUE(has(p, "SEARCH p USING INDEX sqlite_autoindex_products_1 (id=?)")) << p;
  EXPECT_TRUE(has(p, "SEARCH a USING INDEX sqlite_autoindex_alternatives_1 (id=?)")) << p;
  // Every link is read once, in its scheme's order.
  EXPECT_TRUE(has(p, "SCAN sp USING INDEX sp_scheme_position") || has(p, "SEARCH sp USING INDEX sp_scheme_position"))
      << p;
  EXPECT_FALSE(scans(p, "p")) << p;
  EXPECT_FALSE(scans(p, "a")) << p;
}

}  // namespace
}  // namespace mosk::testing
