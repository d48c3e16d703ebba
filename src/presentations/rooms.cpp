/*
 * Stores which scheme a presentation uses for each room and works out the products that follow
 * from it. A mapping is written twice, to presentation_rooms by room name and to
 * presentation_spaces by space id, and the product resolution reads just the second table, so a
 * write must touch both. Resolving takes the live mappings, expands each to its subtree, cuts out
 * the subtrees mapped further down and queries the scheme's products in the spaces that remain.
 * Rows go straight to a callback, so a caller need not hold the whole list.
 */
#include "presentations/rooms.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "dispatch/rules.h"
#include "error/app_error.h"
#include "products/store.h"
#include "presentations/presentations.h"
#include "spaces/tree.h"
#include "util/ids.h"
#include "util/unicode.h"

namespace mosk::presentations {

namespace {

constexpr std::string_view kTable = "presentation_rooms";
// The product reader's select list, "SELECT id, ref_code, ...".
constexpr std::string_view kProductSelect =
    products::kGetProductSql.substr(0, products::kGetProductSql.find(" FROM products"));

// One mapped space that is still live. The path places it in the tree: the spaces below it have
// paths that begin with this path and a slash.
struct Mapping {
  std::string space_id;
  std::string path;
  std::string scheme_id;
};

// The join drops mappings whose space is soft-deleted. The order by space name matters beyond
// display, because resolve_products walks this list and so emits products in it.
std::vector<Mapping> live_mappings(db::Connection& conn, std::string_view presentation_id) {
  return db::query_rows(
      conn,
      "SELECT ps.space_id, s.path, ps.scheme_id FROM presentation_spaces ps JOIN spaces s ON s.id = ps.space_id "
      "WHERE ps.presentation_id = ?1 AND s.deleted_at IS NULL ORDER BY s.name ASC",
      [](const db::Statement& st) {
        return Mapping{st.get_text(0), st.get_text(1), st.get_text(2)};
      },
      presentation_id);
}

}  // namespace

std::vector<PresentationRoom> list_rooms(db::Connection& conn, std::string_view presentation_id) {
  return db::query_rows(
      conn,
      "SELECT id, presentation_id, room, scheme_id, created_at, updated_at FROM presentation_rooms "
      "WHERE presentation_id = ?1 ORDER BY room ASC",
      [](const db::Statement& st) {
        return PresentationRoom{st.get_text(0), st.get_text(1), st.get_text(2),
                                st.get_text(3), st.get_text(4), st.get_text(5)};
      },
      presentation_id);
}

PresentationRoom set_room(dispatch::Write& w, std::string_view presentation_id, std::string_view room,
                          std::string_view scheme_id) {
  // From here on the checked name is used in place of the raw argument, so the row in
  // presentation_rooms and the space found or created below carry the same name.
  const std::string name = rules::require_name(room, "room cannot be empty");
  // Checked ahead of the writes, so an unknown or deleted scheme leaves both tables as they were.
  if (w.conn.query_int("SELECT EXISTS (SELECT 1 FROM schemes WHERE id = ?1 AND deleted_at IS NULL)", scheme_id) == 0)
    throw AppError::invalid("scheme not found: " + std::string(scheme_id));
  // Must be read before the upsert overwrites it; the change log needs the old scheme.
  const auto previous = w.conn.query_opt_text(
      "SELECT scheme_id FROM presentation_rooms WHERE presentation_id = ?1 AND room = ?2", presentation_id, name);
  // For a room already mapped, the conflict branch changes just the scheme and updated_at: the row
  // keeps its id and created_at, and the fresh uuid is dropped.
  w.conn.execute(
      "INSERT INTO presentation_rooms (id, presentation_id, room, scheme_id, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?5) ON CONFLICT (presentation_id, room) DO UPDATE SET "
      "scheme_id = excluded.scheme_id, updated_at = excluded.updated_at",
      new_uuid(), presentation_id, name, scheme_id, w.now());
  // The second table is keyed by space, so the room's space has to exist before its row can be
  // written.
  const std::string space_id = spaces::find_or_create_room(w.conn, name, w.now());
  w.conn.execute(
      "INSERT INTO presentation_spaces (id, presentation_id, space_id, scheme_id, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?5) ON CONFLICT (presentation_id, space_id) DO UPDATE SET "
      "scheme_id = excluded.scheme_id, updated_at = excluded.updated_at",
      new_uuid(), presentation_id, space_id, scheme_id, w.now());
  // Read back because an existing row keeps its old id, which differs from the uuid generated
  // above, and the log entry must name the stored one.
  PresentationRoom stored = query_presentation_room(w.conn, presentation_id, name);
  w.log(kTable, stored.id, "update", "scheme_id", previous ? dispatch::json_text(*previous) : "null",
        dispatch::json_text(scheme_id));
  return stored;
}

void clear_room(dispatch::Write& w, std::string_view presentation_id, std::string_view room) {
  // Fetched before the delete, since afterwards the id for the log entry is gone.
  const auto id = w.conn.query_opt_text("SELECT id FROM presentation_rooms WHERE presentation_id = ?1 AND room = ?2",
                                        presentation_id, room);
  w.conn.execute("DELETE FROM presentation_rooms WHERE presentation_id = ?1 AND room = ?2", presentation_id, room);
  w.conn.execute(
      "DELETE FROM presentation_spaces WHERE presentation_id = ?1 AND space_id IN "
      "(SELECT id FROM spaces WHERE kind = 'room' AND name = ?2 AND deleted_at IS NULL)",
      presentation_id, room);
  if (id) w.log(kTable, *id, "delete");
}

void resolve_products(db::Connection& conn, std::string_view presentation_id,
                      const std::function<void(const db::Statement&)>& on_row) {
  const std::vector<Mapping> mappings = live_mappings(conn, presentation_id);
  // The mappings by path, so those below a mapping are one range.
  std::vector<const Mapping*> by_path;
  by_path.reserve(mappings.size());
  for (const Mapping& m : mappings) by_path.push_back(&m);
  // Byte order puts the paths that share a prefix side by side. With "a", "a-b", "a/b" and "a/c",
  // the search for "a/" below lands on "a/b" and the loop stops after "a/c"; "a-b" sorts earlier
  // and is not taken for a child of "a".
  std::sort(by_path.begin(), by_path.end(), [](const Mapping* a, const Mapping* b) { return a->path < b->path; });
  // A space falls to the nearest mapping at or above it, so the spaces of
  // two mappings never meet and no product is read twice, unless two
  // mappings share a path (a damaged tree): only then are the ids kept.
  const bool may_repeat = std::adjacent_find(by_path.begin(), by_path.end(), [](const Mapping* a, const Mapping* b) {
                            return a->path == b->path;
                          }) != by_path.end();
  std::unordered_set<std::string> seen;
  // Walks the list in name order, not by_path, because this order is the order of the result.
  for (const Mapping& m : mappings) {
    const std::vector<std::string> ids = spaces::subtree_ids(conn, m.space_id);
    if (ids.empty()) continue;
    // A mapped space below this one governs its own subtree.
    const std::string prefix = m.path + "/";
    std::unordered_set<std::string> excluded;
    for (auto n = std::lower_bound(by_path.begin(), by_path.end(), prefix,
                                   [](const Mapping* x, const std::string& p) { return x->path < p; });
         n != by_path.end() && (*n)->path.compare(0, prefix.size(), prefix) == 0; ++n) {
      if ((*n)->space_id == m.space_id) continue;
      // The whole subtree goes, so a mapping nested deeper still adds ids that are already in the
      // set, which does no harm.
      for (std::string& id : spaces::subtree_ids(conn, (*n)->space_id)) excluded.insert(std::move(id));
    }
    std::vector<std::string_view> kept;
    for (const std::string& id : ids)
      if (!excluded.count(id)) kept.push_back(id);
    if (kept.empty()) continue;
    // Prepared once per number of spaces (mostly one: a room).
    std::string sql(kProductSelect);
    sql.append(
        " FROM products WHERE deleted_at IS NULL AND EXISTS (SELECT 1 FROM scheme_products sp "
        "WHERE sp.scheme_id = ?1 AND sp.product_id = products.id) AND space_id IN (");
    // Three kept spaces give "?, ?, ?". SQLite numbers a bare placeholder one above the highest so
    // far, so after ?1 for the scheme they are 2, 3 and 4, which is why the loop below binds at i
    // + 2.
    for (size_t i = 0; i < kept.size(); ++i) sql.append(i ? ", ?" : "?");
    sql.append(") ORDER BY position ASC, created_at ASC");
    auto st = conn.prepare(sql);
    st.bind(1, m.scheme_id);
    for (size_t i = 0; i < kept.size(); ++i) st.bind(static_cast<int>(i + 2), kept[i]);
    // Column 0 is the product id, as the select list starts with it. When paths are distinct the
    // set is not touched at all.
    while (st.step())
      if (!may_repeat || seen.insert(st.get_text(0)).second) on_row(st);
    st.reset();
  }
}

// Maps each row while the statement still stands on it. This works because kProductSelect is cut
// from the product reader's own SQL, so the columns match what map_product_row expects.
std::vector<records::Product> resolve(db::Connection& conn, std::string_view presentation_id) {
  std::vector<records::Product> shown;
  resolve_products(conn, presentation_id,
                   [&](const db::Statement& st) { shown.push_back(products::map_product_row(st)); });
  return shown;
}

}  // namespace mosk::presentations

MOSK_JSON_RECORD_INSTANCE(mosk::presentations::PresentationRoom)
