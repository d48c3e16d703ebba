#include "library/byggesak_categories.h"

#include "library/user_library.h"

namespace mosk::library::byggesak_categories {

std::optional<std::string_view> builtin_by_key(std::string_view key) {
  for (const auto& c : kStandardCategories)
    if (c.id == key) return c.name;
  return std::nullopt;
}

std::string custom_category_name(app::LibraryState& state, std::string_view id) {
  return with_user_library(state, [&](db::Connection& conn) {
    std::optional<std::string> name;
    try {
      auto st = conn.prepare("SELECT name FROM byggesak_categories WHERE id = ?1 AND deleted_at IS NULL");
      st.bind(1, id);
      if (st.step()) name = st.get_text(0);
    } catch (const db::SqliteError&) {
      // A library without the table, or a name that is not text, has no such category.
    }
    if (!name) throw AppError::invalid("category not found: " + std::string(id));
    return *name;
  });
}

}  // namespace mosk::library::byggesak_categories
