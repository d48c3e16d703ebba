/*
 * Runs the version 4 category step on a small hand-made table and compares all its rows as one
 * string.
 */
#include <gtest/gtest.h>

#include "db/sqlite.h"
#include "library/schema/filed_asset_categories_v4.h"

namespace mosk::library::schema {
namespace {

TEST(LibrarySchemaV4, RemapKeepsSlugsAndNullsAndInfersTheRest) {
  auto c = db::Connection::open(":memory:");
  c.exec("CREATE TABLE filed_assets (id TEXT PRIMARY KEY, category TEXT, updated_at TEXT);"
         "INSERT INTO filed_assets VALUES ('a', 'textiles_upholstery', 'u'), ('b', 'sanitary_fittings', 'u'), "
         "('c', 'Bath taps', 'u'), ('d', NULL, 'u'), ('e', 'cat_mine', 'u');");
  remap_filed_asset_categories_v4(c);
  // Joining NULL with || gives NULL, which group_concat skips, so without coalesce row d would
  // vanish. The "@u" endings show that updated_at is left alone.
  EXPECT_EQ(c.query_text("SELECT group_concat(id || '=' || coalesce(category, 'NULL') || '@' || updated_at, ' ') "
                         "FROM (SELECT * FROM filed_assets ORDER BY id)"),
            "a=textiles_upholstery@u b=sanitary_fittings@u c=sanitary_fittings@u d=NULL@u e=other@u");
}

}  // namespace
}  // namespace mosk::library::schema
