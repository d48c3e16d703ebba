#include "schedule/dependencies.h"

#include "error/app_error.h"
#include "schedule/compute.h"
#include "schedule/rows.h"
#include "util/ids.h"
#include "util/log.h"

namespace mosk::schedule::dependencies {
namespace {

#define MOSK_LINK_COLUMNS "id, pred_id, succ_id, type, lag_days, lag_elapsed, created_at, updated_at"
constexpr const char* kListLinks =
    "SELECT " MOSK_LINK_COLUMNS " FROM schedule_dependencies WHERE deleted_at IS NULL ORDER BY created_at ASC";
constexpr const char* kGetLink =
    "SELECT " MOSK_LINK_COLUMNS " FROM schedule_dependencies WHERE deleted_at IS NULL AND id = ?1";
#undef MOSK_LINK_COLUMNS
// The computation's columns, then the others only for their storage types
// (text, an integer, text, text: what dependency_from_row accepts). The
// order of the links changes no computed value, so the table is read as it
// lies; NOT INDEXED: a scan beats a walk of a partial index.
constexpr const char* kScanPlanLinks =
    "SELECT pred_id, succ_id, type, lag_days, id, lag_elapsed, created_at, updated_at "
    "FROM schedule_dependencies NOT INDEXED WHERE deleted_at IS NULL";
constexpr int kOtherTypes[] = {SQLITE_TEXT, SQLITE_INTEGER, SQLITE_TEXT, SQLITE_TEXT};

constexpr std::string_view kNotFound = "dependency not found: ";

AppError not_found(std::string_view id) { return AppError::invalid(std::string(kNotFound) + std::string(id)); }

void require_live_item(db::Connection& conn, std::string_view id) {
  auto st = conn.prepare("SELECT 1 FROM schedule_items WHERE id = ?1 AND deleted_at IS NULL");
  st.bind(1, id);
  if (!st.step()) throw AppError::invalid("schedule item not found: " + std::string(id));
}

}  // namespace

std::string stored_link_type(std::string_view requested) {
  if (requested == "SS" || requested == "FF" || requested == "SF") return std::string(requested);
  return "FS";
}

ScheduleDependency dependency_from_row(const db::Statement& st) {
  return ScheduleDependency{st.get_text(0), st.get_text(1), st.get_text(2), st.get_text(3),
                            st.get_int(4),  st.get_bool(5), st.get_text(6), st.get_text(7)};
}

void for_each_dependency(db::Connection& conn, const std::function<void(ScheduleDependency)>& visit) {
  auto st = conn.prepare(kListLinks);
  while (st.step()) visit(dependency_from_row(st));
}

std::vector<ScheduleDependency> list_dependencies(db::Connection& conn) {
  std::vector<ScheduleDependency> out;
  for_each_dependency(conn, [&](ScheduleDependency link) { out.push_back(std::move(link)); });
  return out;
}

bool for_each_plan_link(db::Connection& conn, const std::function<void(const PlanLinkView&)>& visit) {
  auto st = conn.prepare(kScanPlanLinks);
  try {
    while (st.step()) {
      for (int i = 0; i < 4; ++i)
        if (st.column_type(4 + i) != kOtherTypes[i]) return false;
      visit(PlanLinkView{st.get_text_view(0), st.get_text_view(1), st.get_text_view(2), st.get_int(3)});
    }
  } catch (const db::ColumnTypeError&) {
    return false;
  }
  return true;
}

ScheduleDependency get_dependency(db::Connection& conn, std::string_view id) {
  return live_row_or_invalid(conn, kGetLink, id, kNotFound, dependency_from_row);
}

ScheduleDependency create_dependency(dispatch::Write& w, std::string_view pred_id, std::string_view succ_id,
                                     std::string_view type, int64_t lag_days, bool lag_elapsed) {
  if (pred_id == succ_id) throw AppError::invalid("a dependency cannot link an item to itself");
  const std::string stored = stored_link_type(type);
  const std::string id = new_uuid();
  require_live_item(w.conn, pred_id);
  require_live_item(w.conn, succ_id);
  w.conn.execute(
      "INSERT INTO schedule_dependencies (id, pred_id, succ_id, type, lag_days, lag_elapsed, created_at, "
      "updated_at, updated_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7, 'solo')",
      id, pred_id, succ_id, stored, lag_days, lag_elapsed, w.now());
  // The loop check is the whole computation, run on this transaction so it
  // sees the new row: a link is taken only when the schedule still computes
  // with it in place. Every failure (a loop, a date out of range, a database
  // error) refuses the link under one message; the real cause is logged.
  try {
    compute::compute_schedule(w.conn, date_of(w.time()));
  } catch (const std::exception& e) {
    log_line("schedule_create_dependency",
             "refused " + std::string(pred_id) + " -> " + std::string(succ_id) + ": " + e.what());
    throw AppError::invalid("this link would create a circular dependency");
  }
  w.log("schedule_dependencies", id, "create", std::nullopt, std::nullopt, std::string(succ_id));
  return get_dependency(w.conn, id);
}

ScheduleDependency update_dependency(dispatch::Write& w, std::string_view id, std::string_view type, int64_t lag_days,
                                     bool lag_elapsed) {
  const std::string stored = stored_link_type(type);
  if (w.conn.execute("UPDATE schedule_dependencies SET type = ?2, lag_days = ?3, lag_elapsed = ?4, updated_at = ?5 "
                     "WHERE id = ?1 AND deleted_at IS NULL",
                     id, stored, lag_days, lag_elapsed, w.now()) == 0)
    throw not_found(id);
  w.log("schedule_dependencies", id, "update", "type", std::nullopt, stored);
  return get_dependency(w.conn, id);
}

void delete_dependency(dispatch::Write& w, std::string_view id) {
  if (w.conn.execute("UPDATE schedule_dependencies SET deleted_at = ?2, updated_at = ?2 "
                     "WHERE id = ?1 AND deleted_at IS NULL",
                     id, w.now()) == 0)
    throw not_found(id);
  w.log("schedule_dependencies", id, "delete");
}

}  // namespace mosk::schedule::dependencies
