/*
 * Carries out product writes on the connection and clock of the caller's Write. Creation settles
 * the target scheme first, because the position is counted inside it, then inserts the product row
 * ahead of the link row that refers to it. Rename, delete and reorder check their input before
 * their first UPDATE. Except for deletion, results are read back through the store, not assembled
 * here.
 */
#include "products/products.h"

#include "dispatch/rules.h"
#include "spaces/room_codes/ref_codes.h"
#include "products/room_schemes.h"
#include "spaces/tree.h"
#include "util/ids.h"
#include "util/unicode.h"

namespace mosk::products {

namespace {

constexpr std::string_view kBlankName = "product name cannot be empty";

struct Target {
  std::string scheme_id;
  std::optional<std::string> space_id;
};

// With a room, its space is found or made before the presentation is looked up, so a product still
// gets a space_id when no presentation is active and the scheme comes from the default.
Target target_for(dispatch::Write& w, const std::optional<std::string>& room) {
  if (!room) return {default_target_scheme(w.conn), std::nullopt};
  Target t{{}, spaces::find_or_create_room(w.conn, *room, w.now())};
  const auto presentation = active_presentation(w.conn);
  if (!presentation) {
    t.scheme_id = default_target_scheme(w.conn);
    return t;
  }
  if (auto mapped = mapped_scheme(w.conn, *presentation, *room)) {
    t.scheme_id = *mapped;
    return t;
  }
  t.scheme_id = create_default_scheme(w.conn, *room, *t.space_id, w.now());
  // Without this mapping, mapped_scheme would find nothing for the room's next product and another
  // 'Default' scheme would be made.
  map_room_to_scheme(w.conn, *presentation, *room, *t.space_id, t.scheme_id, w.now());
  return t;
}

}  // namespace

Product create_product(dispatch::Write& w, std::string_view name, const std::optional<std::string>& image_hash,
                       const std::optional<std::string>& room_arg) {
  std::optional<std::string> room;
  // Trimming comes before any lookup because mapped_scheme compares room texts byte for byte.
  if (room_arg && !rules::is_blank(*room_arg)) room = std::string(trim(*room_arg));
  const std::string id = new_uuid();
  const Target target = target_for(w, room);

  // Live products at 1, 2 and 5 give 6; an empty scheme gives 0 + 1 = 1.
  const double position = w.conn.query_double(
      "SELECT COALESCE(MAX(p.position), 0) + 1.0 FROM scheme_products sp JOIN products p ON p.id = sp.product_id "
      "WHERE sp.scheme_id = ?1 AND p.deleted_at IS NULL",
      target.scheme_id);

  const auto format = ref_codes::load_ref_format(w.conn);
  std::optional<std::string> prefix;
  if (room) prefix = ref_codes::ensure_room_prefix(w.conn, *room);
  const std::string code = ref_codes::next_ref_code(w.conn, format, prefix, id);

  w.conn.execute(
      "INSERT INTO products (id, ref_code, name, room, space_id, position, image_hash, created_at, updated_at, "
      "updated_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, 'solo')",
      id, code, name, room, target.space_id, position, image_hash, w.now());
  w.conn.execute(
      "INSERT INTO scheme_products (scheme_id, product_id, position, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?4)",
      target.scheme_id, id, position, w.now());
  w.log("products", id, "insert");
  return get_product(w.conn, id);
}

Product rename_product(dispatch::Write& w, std::string_view id, std::string_view new_name) {
  const std::string name = rules::require_name(new_name, kBlankName);
  const std::string old = w.conn.query_text("SELECT name FROM products WHERE id = ?1 AND deleted_at IS NULL", id);
  if (old != name) {
    w.conn.execute("UPDATE products SET name = ?1, updated_at = ?2 WHERE id = ?3", name, w.now(), id);
    w.log("products", id, "update", "name", dispatch::json_text(old), dispatch::json_text(name));
  }
  return get_product(w.conn, id);
}

void delete_product(dispatch::Write& w, std::string_view id) {
  require_live(w.conn, id);
  w.conn.execute("UPDATE products SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2", w.now(), id);
  w.conn.execute("DELETE FROM scheme_products WHERE product_id = ?1", id);
  // The ids are collected before the UPDATE; afterwards the deleted_at filter would match none of
  // them and the log entry could not list them.
  const auto pins = db::query_rows(
      w.conn, "SELECT id FROM plan_pins WHERE product_id = ?1 AND deleted_at IS NULL ORDER BY rowid",
      [](const db::Statement& st) { return st.get_text(0); }, id);
  if (!pins.empty()) {
    w.conn.execute("UPDATE plan_pins SET deleted_at = ?1, updated_at = ?1 WHERE product_id = ?2 AND deleted_at IS NULL",
                   w.now(), id);
    w.log("plan_pins", "*", "delete", std::nullopt, std::nullopt, dispatch::compact_json(Json(pins)));
  }
  w.log("products", id, "delete");
}

std::vector<Product> reorder_products(dispatch::Write& w, const std::vector<std::string>& ordered_ids) {
  rules::check_id_set("products_reorder", visible_ids(w.conn), ordered_ids);
  auto st = w.conn.prepare("UPDATE products SET position = ?1, updated_at = ?2 WHERE id = ?3");
  double position = 1;
  for (const std::string& id : ordered_ids) {
    // The old value of position is bound, so the first id gets 1. For a, b, a the second write to
    // a wins: b ends at 2, a at 3.
    st.bind_all(position++, w.now(), id);
    st.run();
    // SQLite refuses new bindings on a stepped statement until it is reset.
    st.reset();
  }
  w.log("products", "*", "reorder", std::nullopt, std::nullopt, dispatch::compact_json(Json(ordered_ids)));
  return list_visible(w.conn);
}

}  // namespace mosk::products
