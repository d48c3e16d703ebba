#include "products/live_choices.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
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

void join_key(const db::Statement& st, int i, std::string& out) {
  sqlite3_stmt* raw = st.raw();
  out.clear();
  const int type = sqlite3_column_type(raw, i);
  switch (type) {
    case SQLITE_NULL:
      return;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      // Text and blob never compare equal; each compares by its bytes.
      const auto* p = static_cast<const char*>(sqlite3_column_blob(raw, i));
      out += type == SQLITE_TEXT ? 't' : 'b';
      if (p) out.append(p, static_cast<size_t>(sqlite3_column_bytes(raw, i)));
      return;
    }
    default: {
      // Numbers do not occur in these TEXT columns (their affinity stores a
      // number as text); keyed by value all the same, 3 and 3.0 alike.
      const double d = sqlite3_column_double(raw, i);
      char buf[40];
      std::to_chars_result r{};
      if (type == SQLITE_INTEGER)
        r = std::to_chars(buf, buf + sizeof buf, sqlite3_column_int64(raw, i));
      else if (std::trunc(d) == d && std::fabs(d) < 9.0e18)
        r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(d));
      else
        r = std::to_chars(buf, buf + sizeof buf, d);
      out += 'n';
      out.append(buf, r.ptr);
      return;
    }
  }
}

std::string join_key(const db::Statement& st, int i) {
  std::string out;
  join_key(st, i, out);
  return out;
}

JoinIndex::JoinIndex(size_t expected) {
  size_t n = 16;
  while (n < expected * 2) n *= 2;
  hashes_.assign(n, 0);
  slots_.assign(n, 0);
  keys_.reserve(expected);
}

size_t JoinIndex::slot_of(std::string_view key, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask)
    if (slots_[i] == 0 || (hashes_[i] == hash && keys_[slots_[i] - 1] == key)) return i;
}

std::pair<size_t, bool> JoinIndex::add(std::string_view key) {
  if ((keys_.size() + 1) * 2 > slots_.size()) grow();
  const uint64_t hash = std::hash<std::string_view>{}(key);
  const size_t i = slot_of(key, hash);
  if (slots_[i] != 0) return {slots_[i] - 1, false};
  keys_.emplace_back(key);
  hashes_[i] = hash;
  slots_[i] = static_cast<uint32_t>(keys_.size());
  return {keys_.size() - 1, true};
}

size_t JoinIndex::find(std::string_view key) const {
  const size_t i = slot_of(key, std::hash<std::string_view>{}(key));
  return slots_[i] == 0 ? npos : slots_[i] - 1;
}

void JoinIndex::grow() {
  std::vector<uint64_t> hashes(hashes_.size() * 2, 0);
  std::vector<uint32_t> slots(slots_.size() * 2, 0);
  const size_t mask = slots.size() - 1;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i] == 0) continue;
    size_t j = hashes_[i] & mask;
    while (slots[j] != 0) j = (j + 1) & mask;
    hashes[j] = hashes_[i];
    slots[j] = slots_[i];
  }
  hashes_ = std::move(hashes);
  slots_ = std::move(slots);
}

void for_each_live_product(db::Connection& conn, std::string_view columns,
                           const std::function<void(const db::Statement&, const LiveChoice&)>& visit) {
  std::unordered_map<std::string, std::string> room_scheme;  // of the active presentation
  {
    auto st = conn.prepare(kMappedRoomsSql);
    while (st.step()) room_scheme.emplace(join_key(st, 0), join_key(st, 1));
    st.reset();
  }
  JoinIndex ids;
  std::vector<ProductLinks> by_product;
  {
    auto st = conn.prepare(kLinksSql);
    std::string key;
    while (st.step()) {
      join_key(st, 0, key);
      const auto [n, added] = ids.add(key);
      if (added) by_product.emplace_back();
      ProductLinks& p = by_product[n];
      const bool mapped = st.get_int(3) != 0, live = st.get_int(4) != 0;
      p.any_mapped = p.any_mapped || mapped;
      p.links.push_back({join_key(st, 1), join_key(st, 2), mapped, live});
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
    join_key(st, 0, id);
    join_key(st, 1, room);
    const size_t found = ids.find(id);
    const ProductLinks& links = found == JoinIndex::npos ? kNoLinks : by_product[found];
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
        if (rule.step()) join_key(rule, 0, choice.chosen_key);
        rule.reset();
      }
    }
    visit(st, choice);
  }
  st.reset();
}

}  // namespace mosk::products
