// The bridges write each reply as text straight from its value. A large
// list must come out byte for byte as it did when the whole line was first
// built as one tree ({"id", "ok"}) and then written.
#include <gtest/gtest.h>

#include "json/writer.h"
#include "support/harness.h"

namespace mosk::testing {
namespace {

class ReplyText : public HarnessTest {
 protected:
  void SetUp() override {
    open_seeded();
    // 3,000 products with texts that need escapes, letters beyond ASCII,
    // fractions and missing values, made in one statement.
    build().sql(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "INSERT INTO products (id, ref_code, name, room, position, demand_qty, demand_unit, created_at, updated_at) "
        "SELECT 'p-' || i, 'P' || i, 'Fliser \"' || i || '\" æøå \\ ' || char(9) || char(1) || ' ✓', "
        "CASE WHEN i % 3 = 0 THEN NULL ELSE 'Bad ' || (i % 7) END, i * 0.5, "
        "CASE WHEN i % 4 = 0 THEN NULL ELSE i / 3.0 END, 'm2', '2025-01-01T00:00:00+00:00', "
        "'2025-01-01T00:00:00+00:00' FROM n");
  }
};

TEST_F(ReplyText, ALargeListIsWrittenAsTheWholeTreeWasBefore) {
  for (const char* command : {"products_list_all", "products_list"}) {
    const Json value = ok(command);
    ASSERT_GE(value.size(), 1000u) << command;
    Json whole = Json::object();
    whole["id"] = 41;
    whole["ok"] = value;
    const std::string call = std::string(R"({"id":41,"cmd":")") + command + R"("})";
    const std::vector<std::string> lines = bridge({call});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], json::write_json(whole)) << command;
  }
}

}  // namespace
}  // namespace mosk::testing
