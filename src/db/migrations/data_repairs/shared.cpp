/*
 * Picks a live presentation, remaps version ids inside stored board item JSON, and gathers text
 * values from a query. The three functions do not call each other and share no state beyond the
 * connection they are given. None of them opens a transaction, so rows updated before an exception
 * stay changed until the caller rolls back.
 */
#include "db/migrations/data_repairs/shared.h"

#include <vector>

#include "error/app_error.h"
#include "json/record.h"
#include "json/writer.h"

namespace mosk::presentations {

std::optional<std::string> resolve_default_presentation_id(db::Connection& conn) {
  if (auto active = conn.query_opt_text("SELECT value FROM meta WHERE key = 'active_presentation_id'")) {
    // The stored id is checked against the table, so an id whose presentation is deleted or gone
    // falls through to the default lookup.
    auto st = conn.prepare("SELECT id FROM presentations WHERE id = ?1 AND deleted_at IS NULL");
    st.bind(1, *active);
    if (st.step()) return st.get_text(0);
  }
  if (auto id = conn.query_opt_text(
          "SELECT id FROM presentations WHERE is_default = 1 AND deleted_at IS NULL "
          "ORDER BY position ASC, created_at ASC LIMIT 1"))
    return id;
  return conn.query_opt_text(
      "SELECT id FROM presentations WHERE deleted_at IS NULL ORDER BY position ASC, created_at ASC LIMIT 1");
}

}  // namespace mosk::presentations

namespace mosk::presentation_views::versions {

int64_t repoint_widget_steps(db::Connection& conn, const std::map<std::string, std::string>& old_to_new) {
  if (old_to_new.empty()) return 0;
  struct Item {
    std::string id;
    std::string data;
  };
  // The rows are copied out first, so the SELECT is finished before the loop below updates the
  // same table.
  std::vector<Item> items;
  {
    auto st = conn.prepare("SELECT id, data FROM board_items WHERE type = 'versions'");
    while (st.step()) items.push_back({st.get_text(0), st.get_text(1)});
  }
  int64_t count = 0;
  for (const auto& item : items) {
    // The document is written back with its members sorted by key, as the
    // reader stores them.
    Json doc;
    try {
      doc = json::parse(item.data);
    } catch (const json::ReadError&) {
      continue;
    }
    if (!doc.is_object()) continue;
    auto snap = doc.find("snapshotData");
    if (snap == doc.end() || !snap->is_object()) continue;
    auto steps = snap->find("steps");
    if (steps == snap->end() || !steps->is_array()) continue;
    bool changed = false;
    for (auto& step : *steps) {
      if (!step.is_object()) continue;
      auto vid = step.find("versionId");
      if (vid == step.end() || !vid->is_string()) continue;
      auto mapped = old_to_new.find(vid->get<std::string>());
      // Each id is mapped once and the result is not looked up again: with a to b and b to c, a
      // step on a ends on b.
      if (mapped == old_to_new.end()) continue;
      *vid = mapped->second;
      changed = true;
    }
    // An item without a mapped step is not written, so its stored text keeps its original
    // formatting and key order.
    if (!changed) continue;
    std::string text = json::write_json(doc);
    conn.execute("UPDATE board_items SET data = ?1 WHERE id = ?2", text, item.id);
    ++count;
  }
  return count;
}

}  // namespace mosk::presentation_views::versions

namespace mosk::db::migrations::data_repairs {

void collect_nonempty_texts(db::Connection& conn, std::string_view sql, std::set<std::string>& out) {
  auto st = conn.prepare(sql);
  while (st.step()) {
    auto v = st.get_opt_text(0);
    if (v && !v->empty()) out.insert(std::move(*v));
  }
}

}  // namespace mosk::db::migrations::data_repairs
