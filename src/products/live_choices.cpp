#include "products/live_choices.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "schemes/effective_scheme.h"

namespace mosk::products {

namespace {

// Every scheme link, and the two facts the rules ask of its scheme (mapped by
// some room of the active presentation, live or not; live) looked up in the
// mappings and the live schemes, each read once.
constexpr std::string_view kLinksSql = "SELECT product_id, scheme_id, chosen_alt_id FROM scheme_products";
constexpr std::string_view kLiveSchemesSql = "SELECT id FROM schemes WHERE deleted_at IS NULL";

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

// A position that is a number, as SQL compares it with other numbers: a
// REAL, or an INTEGER a double holds exactly.
std::optional<double> list_position(const db::Statement& st, int i) {
  switch (st.column_type(i)) {
    case SQLITE_FLOAT:
      return st.get_double(i);
    case SQLITE_INTEGER: {
      const int64_t v = st.get_int(i);
      if (v > (int64_t(1) << 53) || v < -(int64_t(1) << 53)) return std::nullopt;
      return static_cast<double>(v);
    }
    default:
      return std::nullopt;
  }
}

// The links of all products in one table: each product's links are a chain
// through `next`, from the head the product's number gives.
constexpr uint32_t kNone = UINT32_MAX;
struct Link {
  uint32_t scheme;         // number in the schemes' index
  uint32_t next;           // the product's next link; kNone at the end
  size_t chosen, chosen_size;  // the choice's join key in the links' text; empty for no choice
};
struct SchemeFacts {
  bool mapped = false;  // by some room of the active presentation
  bool live = false;
};

}  // namespace

void for_each_live_product(db::Connection& conn, std::string_view columns,
                           const std::function<void(const db::Statement&, const LiveChoice&)>& visit) {
  // Schemes by join key, with what the rules ask of them.
  db::JoinIndex schemes;
  std::vector<SchemeFacts> scheme_facts;
  std::string key;
  // The number of the scheme in column `i`; kNone for NULL, which is no
  // scheme, as in SQL.
  auto scheme_number = [&](const db::Statement& st, int i) {
    db::join_key(st, i, key);
    if (key.empty()) return kNone;
    const auto [n, added] = schemes.add(key);
    if (added) scheme_facts.emplace_back();
    return static_cast<uint32_t>(n);
  };
  std::unordered_map<std::string, uint32_t> room_scheme;  // of the active presentation
  {
    auto st = conn.prepare(kMappedRoomsSql);
    while (st.step()) {
      const uint32_t n = scheme_number(st, 1);
      if (n == kNone) continue;
      scheme_facts[n].mapped = true;
      room_scheme.emplace(db::join_key(st, 0), n);
    }
    st.reset();
  }
  {
    auto st = conn.prepare(kLiveSchemesSql);
    while (st.step())
      if (const uint32_t n = scheme_number(st, 0); n != kNone) scheme_facts[n].live = true;
    st.reset();
  }
  db::JoinIndex ids;
  std::string choices;  // the links' chosen join keys, one after the other
  std::vector<uint32_t> first_link;  // per product number
  std::vector<bool> any_mapped;      // per product number: linked to a mapped scheme, live or not
  std::vector<Link> links;
  {
    auto st = conn.prepare(kLinksSql);
    while (st.step()) {
      db::join_key(st, 0, key);
      const auto [n, added] = ids.add(key);
      if (added) {
        first_link.push_back(kNone);
        any_mapped.push_back(false);
      }
      const uint32_t scheme = scheme_number(st, 1);
      db::join_key(st, 2, key);
      if (scheme != kNone && scheme_facts[scheme].mapped) any_mapped[n] = true;
      links.push_back({scheme, first_link[n], choices.size(), key.size()});
      choices += key;
      first_link[n] = static_cast<uint32_t>(links.size() - 1);
    }
    st.reset();
  }
  auto live = [&](const Link& l) { return l.scheme != kNone && scheme_facts[l.scheme].live; };
  auto chosen_of = [&](const Link& l) { return std::string_view(choices).substr(l.chosen, l.chosen_size); };
  auto mapped = [&](const Link& l) { return l.scheme != kNone && scheme_facts[l.scheme].mapped; };

  // In table order: walking the position index would cost a look-up in the
  // table per product.
  const std::string sql = "SELECT id, room" + (columns.empty() ? "" : ", " + std::string(columns)) +
                          ", position, rowid FROM products NOT INDEXED WHERE deleted_at IS NULL";
  auto st = conn.prepare(sql);
  const int rowid_column = sqlite3_column_count(st.raw()) - 1, position_column = rowid_column - 1;
  std::string id, room, by_rule;
  LiveChoice choice;
  while (st.step()) {
    db::join_key(st, 0, id);
    db::join_key(st, 1, room);
    const size_t found = ids.find(id);
    const uint32_t head = found == db::JoinIndex::npos ? kNone : first_link[found];
    choice.visible = room.empty() || (found != db::JoinIndex::npos && any_mapped[found]);
    choice.chosen_key = {};
    choice.place = {list_position(st, position_column), st.get_int(rowid_column)};
    // The scheme the active presentation maps the room to, linked or not;
    // else the one live link there is to fall back to (for a product with a
    // room, a mapped one); with more than one, the rule in SQL.
    const uint32_t* scheme = nullptr;
    if (!room.empty()) {
      const auto m = room_scheme.find(room);
      if (m != room_scheme.end()) scheme = &m->second;
    }
    // A product's links are chained newest first; the rule's first match
    // is the earliest read, so the chain is walked to its end.
    const Link* chosen = nullptr;
    if (scheme) {
      for (uint32_t i = head; i != kNone; i = links[i].next)
        if (links[i].scheme == *scheme) chosen = &links[i];
      if (chosen) choice.chosen_key = chosen_of(*chosen);
    } else {
      int candidates = 0;
      for (uint32_t i = head; i != kNone; i = links[i].next)
        if (live(links[i]) && (room.empty() || mapped(links[i]))) {
          ++candidates;
          chosen = &links[i];
        }
      if (candidates == 1) {
        choice.chosen_key = chosen_of(*chosen);
      } else if (candidates > 1) {
        auto rule = conn.prepare(chosen_by_rule_sql());
        rule.bind(1, choice.place.rowid);
        by_rule.clear();
        if (rule.step()) db::join_key(rule, 0, by_rule);
        rule.reset();
        choice.chosen_key = by_rule;
      }
    }
    visit(st, choice);
  }
  st.reset();
}

std::vector<size_t> list_order(db::Connection& conn, const std::vector<ListPlace>& places) {
  std::vector<size_t> order(places.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const bool numeric = std::all_of(places.begin(), places.end(), [](const ListPlace& p) { return p.position; });
  if (numeric) {
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      const ListPlace &x = places[a], &y = places[b];
      return *x.position != *y.position ? *x.position < *y.position : x.rowid < y.rowid;
    });
    return order;
  }
  // A position stored as text or a blob: SQL orders the kinds of values.
  std::unordered_map<int64_t, size_t> rank;
  auto st = conn.prepare("SELECT rowid FROM products WHERE deleted_at IS NULL ORDER BY position, rowid");
  while (st.step()) rank.emplace(st.get_int(0), rank.size());
  st.reset();
  auto rank_of = [&](size_t i) {
    const auto found = rank.find(places[i].rowid);
    return found == rank.end() ? SIZE_MAX : found->second;
  };
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rank_of(a) < rank_of(b); });
  return order;
}

}  // namespace mosk::products
