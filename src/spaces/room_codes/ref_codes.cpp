#include "spaces/room_codes/ref_codes.h"

#include <charconv>
#include <map>

#include "db/change_log.h"
#include "error/app_error.h"
#include "json/record.h"
#include "util/number_text.h"
#include "util/unicode.h"
#include "util/ascii.h"

namespace mosk::ref_codes {

namespace {

std::string normalize_code(std::string_view code) { return to_upper(trim(code)); }

using room_prefixes::RoomPrefix;

// The statement's rows read out first, so that the checks made per row can
// run their own statements on the connection.
template <class... A>
std::vector<RoomPrefix> prefix_rows(db::Connection& conn, std::string_view sql, const A&... args) {
  return db::query_rows(conn, sql, [](const db::Statement& st) { return RoomPrefix{st.get_text(0), st.get_text(1)}; },
                        args...);
}

// The name's letters and digits in capitals (a mapping to several letters
// gives them all), one code point per entry, up to the first `count`
// entries: only those are mapped, so a long name costs what a short one does.
std::vector<std::string> code_letters(std::string_view name, size_t count) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < name.size() && out.size() < count) {
    const size_t start = pos;
    const char32_t c = next_code_point(name, pos);
    if (!is_code_character(c)) continue;
    const std::string upper = to_upper(name.substr(start, pos - start));
    size_t at = 0;
    while (at < upper.size()) {
      const size_t from = at;
      next_code_point(upper, at);
      out.push_back(upper.substr(from, at - from));
    }
  }
  if (out.empty()) out.push_back("R");
  return out;
}

int64_t next_number(int64_t n) {
  auto next = checked_add(n, 1);
  if (!next) throw AppError::invalid("reference code number out of range");
  return *next;
}

// The live codes of the other products, trimmed and upper-cased, that can
// equal a code starting with `first` (normalised) or, with no `first`, with
// a digit. The index on ref_code gives the candidates: a code starting with
// that character in either ASCII case (upper-casing maps no other ASCII
// character to it), or with a byte below '!' (leading ASCII white space,
// which trimming drops, or a number), or from U+0080 on (any other
// character, whose upper case may spell ASCII letters: "ß" reads as "SS").
// The rest cannot match.
std::set<std::string> used_codes(db::Connection& conn, std::string_view product_id, std::optional<char32_t> first) {
  // [from, to) of the first byte, twice (the same range twice reads its
  // codes twice, into one set); digits by default.
  std::string from_a = "0", to_a = ":", from_b, to_b;
  if (first) {
    from_a = to_a = "";
    if (*first < 0x80) {
      const char c = static_cast<char>(*first);
      from_a.assign(1, c);
      to_a.assign(1, static_cast<char>(c + 1));
      from_b.assign(1, ascii_lower(c));
      to_b.assign(1, static_cast<char>(ascii_lower(c) + 1));
    }
  }
  std::set<std::string> used;
  // One range of the index per part (an OR of ranges reads every product).
  auto st = conn.prepare(
      "SELECT ref_code FROM products WHERE deleted_at IS NULL AND id <> ?1 AND ref_code < '!' UNION ALL "
      "SELECT ref_code FROM products WHERE deleted_at IS NULL AND id <> ?1 AND ref_code >= char(128) UNION ALL "
      "SELECT ref_code FROM products WHERE deleted_at IS NULL AND id <> ?1 AND ref_code >= ?2 AND ref_code < ?3 "
      "UNION ALL "
      "SELECT ref_code FROM products WHERE deleted_at IS NULL AND id <> ?1 AND ref_code >= ?4 AND ref_code < ?5");
  st.bind_all(product_id, from_a, to_a, from_b, to_b);
  while (st.step()) {
    std::string code = normalize_code(st.get_text(0));
    if (!code.empty()) used.insert(std::move(code));
  }
  return used;
}

// Whether a live product's room is the ASCII name in any ASCII case. Every
// such spelling sorts, byte for byte, between the name with its first
// letters in the spelling's case and the rest in capitals, and the same with
// the rest in small letters. Fixing the case of the first three letters
// gives at most eight narrow ranges of the room index; one range over every
// case ("BATHROOM" to "bathroom") would read every product of the rooms
// whose names start with C to Z as well.
bool product_in_room_any_case(db::Connection& conn, std::string_view name) {
  const std::string lower = ascii_lower(name);
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::vector<size_t> fixed;
  for (size_t i = 0; i < name.size() && fixed.size() < 3; ++i)
    if (upper[i] != lower[i]) fixed.push_back(i);
  for (unsigned mask = 0; mask < (1u << fixed.size()); ++mask) {
    std::string from = upper, to = lower;
    for (size_t j = 0; j < fixed.size(); ++j)
      from[fixed[j]] = to[fixed[j]] = (mask >> j) & 1 ? lower[fixed[j]] : upper[fixed[j]];
    if (conn.query_int("SELECT EXISTS (SELECT 1 FROM products WHERE deleted_at IS NULL AND room BETWEEN ?2 AND ?3 "
                       "AND room = ?1 COLLATE NOCASE)",
                       name, from, to) != 0)
      return true;
  }
  return false;
}

// The stored sequence; 1 when it is missing, unreadable or below 1.
int64_t stored_sequence(db::Connection& conn) {
  std::optional<std::string> text;
  try {
    text = db::meta_get(conn, "next_product_seq");
  } catch (const db::SqliteError&) {
    return 1;
  }
  if (!text) return 1;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size() || value < 1) return 1;
  return value;
}

}  // namespace

records::RefFormat load_ref_format(db::Connection& conn) {
  try {
    return records::load_ref_format(db::meta_get(conn, "ref_code_format"));
  } catch (const db::SqliteError&) {
    return records::default_ref_format();
  }
}

void save_ref_format(db::Connection& conn, const records::RefFormat& format) {
  validate_ref_format(format);
  db::meta_set(conn, "ref_code_format", json::to_text(format));
}

bool is_code_character(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

const std::vector<BuiltinPrefix>& builtin_prefixes() {
  static const std::vector<BuiltinPrefix> kRows = {
      {"Bathroom", "B"}, {"Bedroom", "BR"}, {"Kitchen", "K"}, {"Living Room", "LR"},
      {"Exterior", "EX"}, {"Hall", "H"},    {"Utility", "UT"}, {"Office", "OF"},
      {"Dining", "D"},   {"Garage", "G"},   {"Terrace", "T"},  {"Staircase", "ST"},
  };
  return kRows;
}

bool is_reclaimable_default(db::Connection& conn, std::string_view room_name, std::string_view code) {
  bool builtin = false;
  for (const BuiltinPrefix& b : builtin_prefixes())
    if (ascii_iequal(b.room_name, room_name) && b.prefix == code) builtin = true;
  if (!builtin) return false;
  return !product_in_room_any_case(conn, room_name) &&
         conn.query_int("SELECT EXISTS (SELECT 1 FROM spaces WHERE deleted_at IS NULL AND kind = 'room' "
                        "AND name = ?1 COLLATE NOCASE)",
                        room_name) == 0;
}

namespace {

// The codes of the other rooms' rows, trimmed and upper-cased. A code is
// taken while one of its rows is not a reclaimable built-in one; that check
// runs queries, so it is made only for the codes asked about.
class OtherRoomCodes {
 public:
  OtherRoomCodes(db::Connection& conn, std::string_view room_name) : conn_(conn) {
    // The key's NOCASE collation leaves out the room's own row.
    for (RoomPrefix& row :
         prefix_rows(conn, "SELECT room_name, prefix FROM room_prefixes WHERE room_name <> ?1", room_name))
      rows_.emplace(normalize_code(row.prefix), std::move(row));
  }
  bool taken(const std::string& code) const {
    const auto [from, to] = rows_.equal_range(code);
    for (auto it = from; it != to; ++it)
      if (!is_reclaimable_default(conn_, it->second.room_name, it->second.prefix)) return true;
    return false;
  }
  std::set<std::string> taken() const {
    std::set<std::string> out;
    for (auto it = rows_.begin(); it != rows_.end(); it = rows_.upper_bound(it->first))
      if (taken(it->first)) out.insert(it->first);
    return out;
  }

 private:
  db::Connection& conn_;
  std::multimap<std::string, RoomPrefix> rows_;
};

}  // namespace

std::set<std::string> taken_prefixes(db::Connection& conn, std::string_view room_name) {
  const OtherRoomCodes others(conn, room_name);
  return others.taken();
}

void reclaim_prefix(db::Connection& conn, std::string_view code) {
  for (const RoomPrefix& row :
       prefix_rows(conn, "SELECT room_name, prefix FROM room_prefixes WHERE prefix = ?1 COLLATE NOCASE", code))
    if (is_reclaimable_default(conn, row.room_name, row.prefix))
      conn.execute("DELETE FROM room_prefixes WHERE room_name = ?1", row.room_name);
}

std::string ensure_room_prefix(db::Connection& conn, std::string_view room_name) {
  const std::string_view name = trim(room_name);
  if (auto own = conn.query_opt_text("SELECT prefix FROM room_prefixes WHERE room_name = ?1", name)) return *own;

  const OtherRoomCodes others(conn, name);
  constexpr size_t kMaxLetters = 4;
  const std::vector<std::string> letters = code_letters(name, kMaxLetters);
  std::string code;
  std::string candidate;
  for (size_t n = 0; n < letters.size() && n < kMaxLetters && code.empty(); ++n) {
    candidate += letters[n];
    if (!others.taken(candidate)) code = candidate;
  }
  for (int64_t n = 2; code.empty(); ++n) {
    candidate = letters.front() + std::to_string(n);
    if (!others.taken(candidate)) code = candidate;
  }
  reclaim_prefix(conn, code);
  conn.execute("INSERT OR IGNORE INTO room_prefixes (room_name, prefix) VALUES (?1, ?2)", name, code);
  return code;
}

std::optional<int64_t> parse_code_number(const records::RefFormat& format, std::string_view prefix,
                                         std::string_view code) {
  if (!format.room_code || prefix.empty()) return std::nullopt;
  const std::string_view sep = format.separator;
  std::string_view number;
  if (format.position == records::RefPosition::Before) {
    if (!code.starts_with(prefix)) return std::nullopt;
    code.remove_prefix(prefix.size());
    if (!code.starts_with(sep)) return std::nullopt;
    number = code.substr(sep.size());
  } else {
    if (!code.ends_with(prefix)) return std::nullopt;
    code.remove_suffix(prefix.size());
    if (!code.ends_with(sep)) return std::nullopt;
    number = code.substr(0, code.size() - sep.size());
  }
  if (number.empty()) return std::nullopt;
  for (char c : number)
    if (c < '0' || c > '9') return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

std::string next_ref_code(db::Connection& conn, const records::RefFormat& format,
                          const std::optional<std::string>& room_prefix, std::string_view product_id) {
  const std::string prefix = room_prefix && format.room_code ? normalize_code(*room_prefix) : std::string();
  // Every code tried below, and every code read for its number, starts with
  // the prefix's first character (a prefix before the number) or a digit.
  std::optional<char32_t> first;
  if (!prefix.empty() && format.position == records::RefPosition::Before) {
    size_t at = 0;
    first = next_code_point(prefix, at);
  }
  const std::set<std::string> used = used_codes(conn, product_id, first);
  if (!prefix.empty()) {
    std::optional<int64_t> highest;
    for (const std::string& code : used)
      if (auto n = parse_code_number(format, prefix, code)) highest = std::max(highest.value_or(*n), *n);
    int64_t n = highest ? next_number(*highest) : 1;
    for (;;) {
      std::string code = format_ref_code(format, prefix, n);
      if (!used.count(normalize_code(code))) return code;
      n = next_number(n);
    }
  }
  int64_t seq = stored_sequence(conn);
  std::string code = format_ref_code(format, "", seq);
  while (used.count(code)) {
    seq = next_number(seq);
    code = format_ref_code(format, "", seq);
  }
  db::meta_set(conn, "next_product_seq", std::to_string(next_number(seq)));
  return code;
}

std::optional<std::string> find_code_owner(db::Connection& conn, std::string_view code, std::string_view product_id) {
  const std::string wanted = normalize_code(code);
  if (wanted.empty()) return std::nullopt;
  auto st = conn.prepare(
      "SELECT name, ref_code FROM products WHERE deleted_at IS NULL AND id <> ?1 AND ref_code IS NOT NULL");
  st.bind(1, product_id);
  while (st.step())
    if (normalize_code(st.get_text(1)) == wanted) return st.get_text(0);
  return std::nullopt;
}

}  // namespace mosk::ref_codes
