/*
 * Tells whether the rows behind a search hit can still be opened. landing_exists picks the checks
 * by the landing's type, and each check runs a one-row query through row_exists; optional child
 * ids go through live.
 */
#include "search/landing.h"

#include <optional>
#include <string>
#include <type_traits>
#include <variant>

namespace mosk::search {

namespace {

// The pieces join as adjacent string literals, so `table` must be a literal too; the id is always
// bound as ?1.
#define MOSK_LIVE_ROW(table) "SELECT 1 FROM " table " WHERE id = ?1 AND deleted_at IS NULL"

bool live(db::Connection& conn, std::string_view sql, const std::optional<std::string>& id) {
  // A landing without this optional id has nothing to check and passes.
  return !id || row_exists(conn, sql, *id);
}

}  // namespace

bool row_exists(db::Connection& conn, std::string_view sql, std::string_view id) {
  auto st = conn.prepare(sql);
  st.bind(1, id);
  // One step is enough, as only the presence of a row matters.
  return st.step();
}

bool landing_exists(db::Connection& conn, const records::Landing& landing) {
  return std::visit(
      [&](const auto& l) -> bool {
        using L = std::decay_t<decltype(l)>;
        if constexpr (std::is_same_v<L, records::LandingProduct>) {
          return row_exists(conn, MOSK_LIVE_ROW("products"), l.id);
        } else if constexpr (std::is_same_v<L, records::LandingAlternative>) {
          return row_exists(conn, MOSK_LIVE_ROW("products"), l.product_id);
        } else if constexpr (std::is_same_v<L, records::LandingProductsTab>) {
          return true;
        } else if constexpr (std::is_same_v<L, records::LandingTasks>) {
          return row_exists(conn, MOSK_LIVE_ROW("task_lists"), l.list_id) &&
                 live(conn, MOSK_LIVE_ROW("tasks"), l.task_id);
        } else if constexpr (std::is_same_v<L, records::LandingBoard>) {
          return row_exists(conn, MOSK_LIVE_ROW("boards"), l.board_id) &&
                 live(conn, MOSK_LIVE_ROW("board_items"), l.item_id);
        } else if constexpr (std::is_same_v<L, records::LandingPlan>) {
          return row_exists(conn, MOSK_LIVE_ROW("drawings"), l.drawing_id);
        } else if constexpr (std::is_same_v<L, records::LandingSchedule>) {
          return row_exists(conn, MOSK_LIVE_ROW("schedule_items"), l.item_id);
        } else {
          // Takes the one type left, the permit landing. A new landing type would also end up here
          // and fail to compile unless it had these three fields.
          return row_exists(conn, MOSK_LIVE_ROW("byggesak_cases"), l.case_id) &&
                 live(conn, MOSK_LIVE_ROW("byggesak_slots"), l.slot_id) &&
                 live(conn, MOSK_LIVE_ROW("byggesak_sections"), l.section_id);
        }
      },
      landing);
}

}  // namespace mosk::search
