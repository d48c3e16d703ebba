#pragma once
// The visible-product rule (kVisibleProductSql) and the chosen alternative of
// each product's effective scheme (schemes::kEffectiveSchemeSql), worked out
// for every live product in one pass: the room mappings of the active
// presentation and every scheme link are read once, in whole-table scans,
// instead of three index look-ups per product. Comparisons stay in SQL: this
// side only joins by equal values, and a product left with more than one
// link to fall back to asks the SQL rule, which orders them.
//
// Values are joined as SQL's `=` joins them under the BINARY collation of
// these columns: same storage class and same bytes; NULL equals nothing.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.h"

namespace mosk::products {

// The value of column `i` as a join key: a storage-class letter and the
// bytes; empty for NULL. The second form writes it into `out`, reusing its
// room (for scans that look up a key per row).
std::string join_key(const db::Statement& st, int i);
void join_key(const db::Statement& st, int i, std::string& out);

// Join keys numbered 0, 1, 2, ... in the order first added. Open addressing
// over one flat table: a scan looks up a key per row, and most rows of a
// large table miss, so a miss must cost one probe into memory that stays in
// cache rather than a walk through nodes scattered over the heap.
class JoinIndex {
 public:
  static constexpr size_t npos = SIZE_MAX;
  explicit JoinIndex(size_t expected = 0);
  // The key's number and whether it was added now.
  std::pair<size_t, bool> add(std::string_view key);
  // The key's number, or npos.
  size_t find(std::string_view key) const;
  size_t size() const { return keys_.size(); }

 private:
  size_t slot_of(std::string_view key, uint64_t hash) const;
  void grow();
  std::vector<std::string> keys_;
  std::vector<uint64_t> hashes_;  // per slot
  std::vector<uint32_t> slots_;   // per slot: 0 empty, else the key's number + 1
};

struct LiveChoice {
  bool visible = false;
  // join_key of the chosen alternative of the product's effective scheme;
  // empty when there is no effective scheme or its link chose nothing.
  std::string chosen_key;
};

// Steps "SELECT id, room, <columns> FROM products WHERE deleted_at IS NULL
// ORDER BY position" (the order of the visible-products list) and calls
// `visit` with the statement on each row and its choice; `columns` start at
// index 2.
void for_each_live_product(db::Connection& conn, std::string_view columns,
                           const std::function<void(const db::Statement&, const LiveChoice&)>& visit);

}  // namespace mosk::products
