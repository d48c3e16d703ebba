/*
 * Turns SQLite column values into byte keys and numbers the distinct keys from 0 in the order they
 * are first added. JoinIndex is a hash table with linear probing: a slot holds the hash, the key's
 * place in one shared byte buffer, and its number plus one, with 0 marking an empty slot. The slot
 * count is a power of two, so a mask replaces the modulo, and add keeps at least half the slots
 * empty so that probing ends.
 */
#include "db/join_index.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <functional>

namespace mosk::db {

// NULL leaves the key empty, while other values start with a type letter, so an empty text ("t")
// stays distinct from NULL.
void join_key(const Statement& st, int i, std::string& out) {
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
      // SQLite returns a null pointer for a zero-length blob, which leaves just the type letter.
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

std::string join_key(const Statement& st, int i) {
  std::string out;
  join_key(st, i, out);
  return out;
}

// Sized so that the expected keys fill at most half the slots: 100 keys need 200, which rounds up
// to 256.
JoinIndex::JoinIndex(size_t expected) {
  size_t n = 16;
  while (n < expected * 2) n *= 2;
  slots_.assign(n, Slot{});
}

// Returns the slot that holds the key, or the empty slot where it would go. Hash and length are
// compared first, which spares most byte comparisons.
size_t JoinIndex::slot_of(std::string_view key, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.number == 0 ||
        (s.hash == hash && s.size == key.size() && std::string_view(bytes_).substr(s.start, s.size) == key))
      return i;
  }
}

std::pair<size_t, bool> JoinIndex::add(std::string_view key) {
  // Growing replaces the slot vector, so it must come before the reference below is taken. With 16
  // slots the ninth key triggers it.
  if ((count_ + 1) * 2 > slots_.size()) grow();
  const uint64_t hash = std::hash<std::string_view>{}(key);
  Slot& s = slots_[slot_of(key, hash)];
  if (s.number != 0) return {s.number - 1, false};
  // The start offset is the buffer's size before the append below, so the two lines must stay in
  // this order.
  s = {hash, bytes_.size(), static_cast<uint32_t>(key.size()), static_cast<uint32_t>(++count_)};
  bytes_.append(key);
  return {count_ - 1, true};
}

size_t JoinIndex::find(std::string_view key) const {
  const Slot& s = slots_[slot_of(key, std::hash<std::string_view>{}(key))];
  return s.number == 0 ? npos : s.number - 1;
}

// Keys already stored are distinct, so the saved hashes suffice to place them and no key is
// compared. The byte buffer is not touched, which keeps the start offsets valid.
void JoinIndex::grow() {
  std::vector<Slot> slots(slots_.size() * 2);
  const size_t mask = slots.size() - 1;
  for (const Slot& s : slots_) {
    if (s.number == 0) continue;
    size_t j = s.hash & mask;
    while (slots[j].number != 0) j = (j + 1) & mask;
    slots[j] = s;
  }
  slots_ = std::move(slots);
}

}  // namespace mosk::db
