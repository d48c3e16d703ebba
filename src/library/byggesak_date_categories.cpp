/*
 * Tells whether a date category key is built in, by scanning the fixed list, and checks that a
 * custom one exists, by querying the open user library and throwing when nothing live matches.
 */
#include "library/byggesak_date_categories.h"

#include <mutex>
#include <string>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace mosk::library::byggesak_date_categories {

bool is_builtin_key(std::string_view key) {
  for (auto k : kBuiltinKeys)
    if (k == key) return true;
  return false;
}

void check_custom_category(app::LibraryState& state, std::string_view id) {
  auto& slot = state.user_library;
  std::lock_guard lock(slot.mutex);
  if (!slot.value)
    throw AppError::invalid("cannot set a custom date category value while signed out: " + std::string(id));
  // Stays false when the query throws, so both outcomes meet in the one error below.
  bool found = false;
  try {
    auto st = slot.value->prepare(
        "SELECT 1 FROM byggesak_date_categories WHERE id = ?1 AND origin = 'custom' AND deleted_at IS NULL");
    st.bind(1, id);
    found = st.step();
  } catch (const db::SqliteError&) {
  }
  if (!found) throw AppError::invalid("custom date category not found: " + std::string(id));
}

}  // namespace mosk::library::byggesak_date_categories
