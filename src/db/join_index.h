#pragma once
// Joining rows of two reads in C++ as SQL's `=` joins them under the BINARY
// collation: same storage class and same bytes; NULL equals nothing. A scan
// that looks a key up per row uses a flat index, so that a miss costs one
// probe into memory that stays in cache.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.h"

namespace mosk::db {

// The value of column `i` as a join key: a storage-class letter and the
// bytes; empty for NULL. The second form writes it into `out`, reusing its
// room (for scans that look up a key per row).
std::string join_key(const Statement& st, int i);
void join_key(const Statement& st, int i, std::string& out);

// Join keys numbered 0, 1, 2, ... in the order first added: open addressing
// over one flat table, not nodes scattered over the heap. A slot holds the
// key's hash and where its bytes lie in one buffer of all keys, so a probe
// reads one slot and, when the hash matches, the bytes.
class JoinIndex {
 public:
  static constexpr size_t npos = SIZE_MAX;
  explicit JoinIndex(size_t expected = 0);
  // The key's number and whether it was added now.
  std::pair<size_t, bool> add(std::string_view key);
  // The key's number, or npos.
  size_t find(std::string_view key) const;
  size_t size() const { return count_; }

 private:
  struct Slot {
    uint64_t hash = 0;
    uint64_t start = 0;   // of the key's bytes in bytes_
    uint32_t size = 0;    // of the key
    uint32_t number = 0;  // 0 empty, else the key's number + 1
  };
  size_t slot_of(std::string_view key, uint64_t hash) const;
  void grow();
  std::vector<Slot> slots_;
  std::string bytes_;
  size_t count_ = 0;
};

}  // namespace mosk::db
