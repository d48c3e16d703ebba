#include "products/live_choices.h"

#include <sqlite3.h>

#include <unordered_map>
#include <utility>
#include <vector>

#include "schemes/effective_scheme.h"

namespace mosk::products {

namespace {

// Every scheme link with the two facts the rules ask of its scheme: mapped by
// some room of the active presentation (live or not), and live.
constexpr std::string_view kLinksSql =
    "SELECT sp.product_id, sp.scheme_id, sp.chosen_alt_id, "
    "sp.scheme_id IN (SELECT pr.scheme_id FROM presentation_rooms pr "
    "WHERE pr.presentation_id = (SELECT value FROM meta WHERE key = 'active_presentation_id')), "
    "EXISTS (SELECT 1 FROM schemes s WHERE s.id = sp.scheme_id AND s.deleted_at IS NULL) "
    "FROM scheme_products sp";

// The rule itself, for a product with more than one link to choose from:
// ordering them (choices, creation times, ids) is left to SQL.
const std::string& chosen_by_rule_sql() {
  static const std::string sql =
      "SELECT sp.chosen_alt_id FROM products p JOIN scheme_products sp ON sp.product_id = p.id "
      "AND sp.scheme_id = " + std::string(schemes::kEffectiveSchemeSql) + " WHERE p.rowid = ?1";
  return sql;
}

constexpr std::string_view kMappedRoomsSql =
    "SELECT room, scheme_id FROM presentation_rooms "
    "WHERE presentation_id = (SELECT value FROM meta WHERE key = 'active_presentation_id')";

struct Link {
  std::string scheme_key;
  std::string chosen_key;
  bool mapped = false;
  bool live = false;
};

struct ProductLinks {
  bool any_mapped = false;  // linked to a mapped scheme, live or not
  std::vector<Link> links;
};

}  // namespace

void for_each_live_product(db::Connection& conn, std::string_view columns,
                           const std::function<void(const db::Statement&, const LiveChoice&)>& visit) {
  std::unordered_map<std::string, std::string> room_scheme;  // of the active presentation
  {
    auto st = conn.prepare(kMappedRoomsSql);
    while (st.step()) room_scheme.emplace(db::join_key(st, 0), db::join_key(st, 1));
    st.reset();
  }
  db::JoinIndex ids;
  std::vector<ProductLinks> by_product;
  {
    auto st = conn.prepare(kLinksSql);
    std::string key;
    while (st.step()) {
      db::join_key(st, 0, key);
      const auto [n, added] = ids.add(key);
      if (added) by_product.emplace_back();
      ProductLinks& p = by_product[n];
      const bool mapped = st.get_int(3) != 0, live = st.get_int(4) != 0;
      p.any_mapped = p.any_mapped || mapped;
      p.links.push_back({db::join_key(st, 1), db::join_key(st, 2), mapped, live});
    }
    st.reset();
  }

  const std::string sql =
      "SELECT id, room" + (columns.empty() ? "" : ", " + std::string(columns)) +
      ", rowid FROM products WHERE deleted_at IS NULL ORDER BY position";
  auto st = conn.prepare(sql);
  const int rowid_column = sqlite3_column_count(st.raw()) - 1;
  static const ProductLinks kNoLinks;
  std::string id, room;
  while (st.step()) {
    db::join_key(st, 0, id);
    db::join_key(st, 1, room);
    const size_t found = ids.find(id);
    const ProductLinks& links = found == db::JoinIndex::npos ? kNoLinks : by_product[found];
    LiveChoice choice;
    choice.visible = room.empty() || links.any_mapped;
    // The scheme the active presentation maps the room to, linked or not;
    // else the one live link there is to fall back to (for a product with a
    // room, a mapped one); with more than one, the rule in SQL.
    const std::string* scheme = nullptr;
    if (!room.empty()) {
      const auto mapped = room_scheme.find(room);
      if (mapped != room_scheme.end()) scheme = &mapped->second;
    }
    const Link* chosen = nullptr;
    if (scheme) {
      for (const Link& l : links.links)
        if (l.scheme_key == *scheme) {
          chosen = &l;
          break;
        }
      if (chosen) choice.chosen_key = chosen->chosen_key;
    } else {
      int candidates = 0;
      for (const Link& l : links.links)
        if (l.live && (room.empty() || l.mapped)) {
          ++candidates;
          chosen = &l;
        }
      if (candidates == 1) {
        choice.chosen_key = chosen->chosen_key;
      } else if (candidates > 1) {
        auto rule = conn.prepare(chosen_by_rule_sql());
        rule.bind(1, st.get_int(rowid_column));
        if (rule.step()) db::join_key(rule, 0, choice.chosen_key);
        rule.reset();
      }
    }
    visit(st, choice);
  }
  st.reset();
}

}  // namespace mosk::products
