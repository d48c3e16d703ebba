/*
 * Rewrites the free-text categories of filed assets as built-in slugs, using the frozen slug list
 * and inference rule so that the result stays the same for old files.
 */
#include "library/schema/filed_asset_categories_v4.h"

#include <algorithm>
#include <string>
#include <vector>

#include "db/migrations/data_repairs/frozen.h"

namespace mosk::library::schema {

void remap_filed_asset_categories_v4(db::Connection& conn) {
  namespace frozen = db::migrations::frozen;
  struct Row {
    std::string id;
    std::string category;
  };
  // Collected in full first, so the SELECT is finished before the updates change the table it
  // reads.
  std::vector<Row> rows;
  {
    auto st = conn.prepare("SELECT id, category FROM filed_assets WHERE category IS NOT NULL");
    while (st.step()) rows.push_back({st.get_text(0), st.get_text(1)});
  }
  for (const auto& r : rows) {
    if (std::find(frozen::kCategorySlugsV36.begin(), frozen::kCategorySlugsV36.end(), r.category) !=
        frozen::kCategorySlugsV36.end())
      continue;
    conn.execute("UPDATE filed_assets SET category = ?1 WHERE id = ?2", frozen::infer_category_slug_v36(r.category),
                 r.id);
  }
}

}  // namespace mosk::library::schema
