/*
 * Fills in what a project file may lack on open: product codes with their next number, and a first
 * version. Each repair starts with a test of the data itself, a meta key or a versions row, so a
 * repeated open finds the work done and returns early.
 */
#include "project/legacy_migrations.h"

#include <optional>
#include <string>
#include <vector>

#include "util/ids.h"
#include "util/time.h"

namespace mosk::project {

namespace {

// Pads but never cuts: 7 gives "07", 12 gives "12" and 100 gives "100".
std::string two_digits_at_least(int64_t n) {
  std::string s = std::to_string(n);
  return s.size() < 2 ? "0" + s : s;
}

bool has_meta_key(db::Connection& conn, const char* key) {
  try {
    auto st = conn.prepare("SELECT 1 FROM meta WHERE key = ?1");
    st.bind(1, key);
    return st.step();
  } catch (const db::SqliteError&) {
    return false;  // the insert below then reports the real trouble
  }
}

std::optional<std::string> pick_presentation(db::Connection& conn) {
  auto active = conn.query_opt_text(
      "SELECT p.id FROM meta m JOIN presentations p ON p.id = m.value "
      "WHERE m.key = 'active_presentation_id' AND p.deleted_at IS NULL");
  if (active) return active;
  // The comparison yields 1 or 0, so DESC puts default presentations first; position and then age
  // break ties.
  auto fallback = conn.query_opt_text(
      "SELECT id FROM presentations WHERE deleted_at IS NULL "
      "ORDER BY is_default = 1 DESC, position ASC, created_at ASC LIMIT 1");
  return fallback;
}

}  // namespace

void ensure_product_seq(db::Connection& conn) {
  if (has_meta_key(conn, "next_product_seq")) return;
  db::Transaction tx(conn);
  struct Row {
    std::string id;
    bool has_code;
  };
  // Collected in full first, so the SELECT is finished before the same table is updated.
  std::vector<Row> rows;
  {
    auto st = conn.prepare(
        "SELECT id, ref_code IS NOT NULL FROM products WHERE deleted_at IS NULL ORDER BY position ASC, created_at ASC");
    while (st.step()) rows.push_back({st.get_text(0), st.get_bool(1)});
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    // Coded products still use up a number. With three rows of which the second has a code, the
    // others get "01" and "03", and the next number is 4.
    if (rows[i].has_code) continue;
    conn.execute("UPDATE products SET ref_code = ?1 WHERE id = ?2", two_digits_at_least(int64_t(i) + 1), rows[i].id);
  }
  conn.execute("INSERT INTO meta (key, value) VALUES ('next_product_seq', ?1)",
               std::to_string(int64_t(rows.size()) + 1));
  tx.commit();
}

void ensure_default_version(db::Connection& conn) {
  if (conn.query_int("SELECT EXISTS (SELECT 1 FROM versions)") != 0) return;
  auto presentation = pick_presentation(conn);
  // Nothing is written without a live presentation, so the next open tries again.
  if (!presentation) return;
  std::string id = new_uuid();
  std::string now = format_rfc3339(system_now());
  conn.execute(
      "INSERT INTO versions (id, name, ordinal, status, presentation_id, created_at, updated_at, updated_by) "
      "VALUES (?1, 'V1', 1, 'current', ?2, ?3, ?3, 'solo')",
      id, *presentation, now);
  conn.execute(
      "INSERT INTO meta (key, value) VALUES ('active_version_id', ?1) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      id);
}

void run_repairs_on_open(db::Connection& conn) {
  ensure_product_seq(conn);
  ensure_default_version(conn);
}

}  // namespace mosk::project
