/*
 * Rebuilds the stored widget data of a board item from the current database. refresh_item loads
 * the type and JSON, refreshed_data picks the rebuild for that type, and the result is written
 * back before the item is read again for the caller. For most types the old JSON says what to look
 * up and what to carry over. When the subject is gone or the type is not handled here, the row
 * stays as it was.
 */
#include "widgets/refresh.h"

#include "boards/store.h"
#include "json/record.h"
#include "records/snapshots.h"
#include "widgets/cards.h"
#include "widgets/schedule.h"
#include "widgets/versions.h"

namespace mosk::widgets {

namespace {

std::optional<std::string> refresh_schedule(db::Connection& conn, const std::string& old_data, const std::string& now) {
  const auto old = json::read_text<records::WidgetScheduleSnapshot>(old_data);
  const auto* room = std::get_if<records::ScopeRoom>(&old.scope);
  // The scope variant becomes one text argument: a room passes its name, anything else "project".
  auto fresh = schedule_widget::snapshot(conn, old.scheme_id, room ? room->room : "project", now);
  // The rebuild is given only the scheme, scope and time, so the display settings come from the
  // old data; one added to the record must be copied here too or a refresh loses it.
  fresh.show_urls = old.show_urls;
  fresh.show_summary = old.show_summary;
  fresh.show_images = old.show_images;
  fresh.title_font_family = old.title_font_family;
  fresh.title_font_size = old.title_font_size;
  fresh.detail_font_family = old.detail_font_family;
  fresh.detail_font_size = old.detail_font_size;
  fresh.header_color = old.header_color;
  fresh.row_color = old.row_color;
  return json::to_text(fresh);
}

std::optional<std::string> refresh_versions(db::Connection& conn, const std::string& old_data, const std::string& now) {
  const auto old = json::read_text<records::VersionsWidgetSnapshot>(old_data);
  auto data = versions_widget::snapshot(conn, old.subject_id);
  if (!data) return std::nullopt;
  records::VersionsWidgetSnapshot fresh;
  fresh.subject_id = old.subject_id;
  fresh.snapshot_at = now;
  // Has to come before the move below, because it reads the new steps from data to carry the old
  // active index over.
  fresh.active_index = records::follow_active_index(old.snapshot_data.steps, old.active_index, data->steps);
  fresh.snapshot_data = std::move(*data);
  fresh.show_status = old.show_status;
  return json::to_text(fresh);
}

}  // namespace

std::optional<std::string> refreshed_data(db::Connection& conn, const std::string& type, const std::string& old_data,
                                          const std::string& now) {
  if (type == "product") {
    const auto old = json::read_text<records::ProductCardSnapshot>(old_data);
    auto fresh = product::snapshot(conn, old.product_id, old.scheme_id, now);
    if (!fresh) return std::nullopt;
    return records::card_refresh_data(*fresh, json::parse(old_data));
  }
  if (type == "alternative") {
    const auto old = json::read_text<records::AlternativeCardSnapshot>(old_data);
    auto fresh = alternative::snapshot(conn, old.alt_id, now);
    if (!fresh) return std::nullopt;
    return records::card_refresh_data(*fresh, json::parse(old_data));
  }
  if (type == "schedule") return refresh_schedule(conn, old_data, now);
  if (type == "versions") return refresh_versions(conn, old_data, now);
  if (type == "project-summary") return json::to_text(project_summary::summary_counts(conn, now));
  return std::nullopt;
}

records::BoardItem refresh_item(db::Connection& conn, const std::string& item_id, const std::string& now) {
  std::string type, data;
  {
    // The block ends this statement's life before the rebuild and the update run on the same
    // connection.
    auto st = conn.prepare("SELECT type, data FROM board_items WHERE id = ?1 AND deleted_at IS NULL");
    st.bind(1, item_id);
    if (!st.step()) throw db::NoRowsError();
    type = st.get_text(0);
    data = st.get_text(1);
  }
  if (auto fresh = refreshed_data(conn, type, data, now))
    conn.execute("UPDATE board_items SET data = ?1, updated_at = ?2 WHERE id = ?3", *fresh, now, item_id);
  // Read back from the store, so the caller gets the saved item whether or not the update ran.
  return boards::read_item(conn, item_id);
}

}  // namespace mosk::widgets
