// The catalogue's price rule lives twice: the listing picks each
// alternative's price from one pass over the price rows in C++, the single
// lookup asks SQL. Random price logs hold the two to one answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "library/catalog/catalog.h"
#include "library/store.h"
#include "support/temp_dir.h"

namespace mosk::library {
namespace {

TEST(CatalogPriceRule, TheListingAndTheLookupAgreeOnRandomPriceLogs) {
  testing::TempDir dir("catalog-price");
  auto lib = open_library_file(dir.path() / "lib.db");
  lib.exec("PRAGMA synchronous = OFF");
  std::mt19937 rng(20261218);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* const kProjects[] = {"p1", "p2", "p3"};
  // Few dates, so equal effective dates (decided by created_at) and project
  // rows older than master rows come up often.
  const char* const kDates[] = {"2024-01-01T00:00:00+00:00", "2024-01-01T00:00:00.5+00:00",
                                "2024-06-01T00:00:00+00:00", "2025-01-01T00:00:00+00:00"};

  for (int round = 0; round < 40; ++round) {
    lib.exec("DELETE FROM asset_prices; DELETE FROM library_product_alt; DELETE FROM filed_assets;");
    lib.execute("INSERT INTO filed_assets (id, kind, name, data, created_at, updated_at)"
                " VALUES ('m', 'product', 'Master', '{}', 't', 't')");
    for (int a = 0; a < 6; ++a) {
      const std::string id = "a" + std::to_string(a);
      lib.execute("INSERT INTO filed_assets (id, kind, name, data, created_at, updated_at)"
                  " VALUES (?1, 'alternative', ?1, '{}', 't', 't')",
                  id);
      lib.execute("INSERT INTO library_product_alt (product_asset_id, alt_asset_id, position) VALUES ('m', ?1, ?2)",
                  id, a);
      // created_at is unique per row: a full tie has no defined winner.
      const int rows = pick(6);
      for (int r = 0; r < rows; ++r) {
        std::optional<std::string> project;
        if (pick(3) != 0) project = kProjects[pick(3)];
        lib.execute(
            "INSERT INTO asset_prices (id, asset_id, project_id, value, currency, effective_date, created_at)"
            " VALUES (?1, ?2, ?3, ?4, 'NOK', ?5, ?6)",
            id + "-" + std::to_string(r), id, project, static_cast<double>(pick(1000)) / 4, kDates[pick(4)],
            "2023-01-01T00:00:" + std::to_string(10 + pick(50)) + "." + std::to_string(r) + "+00:00");
      }
    }
    for (const std::optional<std::string>& project :
         {std::optional<std::string>(), std::optional<std::string>("p1"), std::optional<std::string>("p2")}) {
      const auto listing = catalog::list_catalog(lib, project);
      ASSERT_EQ(listing.size(), 1u);
      ASSERT_EQ(listing[0].alternatives.size(), 6u);
      for (const auto& alt : listing[0].alternatives) {
        const auto looked_up = catalog::resolve_asset_price(lib, alt.id, project);
        std::optional<double> expected;
        if (looked_up) expected = looked_up->value;
        EXPECT_EQ(alt.price, expected) << "round " << round << ", " << alt.id << " in " << project.value_or("(none)");
      }
    }
  }
}

}  // namespace
}  // namespace mosk::library
