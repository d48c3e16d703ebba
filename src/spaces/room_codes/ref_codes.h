#pragma once
// Reference codes of products: the project's format (stored in `meta`
// "ref_code_format"), the room codes of `room_prefixes` with their derivation
// and the reclaiming of unused built-in codes, and the allocator of the next
// code. Composition and checks of a format are records/ref_format.h.
//
// Everything runs on the caller's connection, inside its lock and
// transaction; what an allocation writes goes with the caller's rollback.
// Codes compare trimmed of White_Space and upper-cased (full mapping); codes
// of deleted products never count. Room names compare case-insensitively for
// ASCII letters, as the NOCASE key of `room_prefixes` does.
//
// Giving a product a code (creation, duplication, a change of room):
//   auto format = load_ref_format(conn);
//   std::optional<std::string> prefix;
//   if (room is not blank) prefix = ensure_room_prefix(conn, trimmed room);
//   product.ref_code = next_ref_code(conn, format, prefix, product_id);
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "records/ref_format.h"

namespace mosk::ref_codes {

// The format's checks (AppError Invalid, the separator first) and the
// composition of a code, under the names the product code uses.
inline void validate_ref_format(const records::RefFormat& format) { records::check_ref_format(format); }
inline std::string format_ref_code(const records::RefFormat& format, std::string_view room_code, int64_t number) {
  return records::compose_ref_code(format, room_code, number);
}

// The project's format; the default when none is stored, the text does not
// read or the format breaks a rule, or the read fails. Never throws.
records::RefFormat load_ref_format(db::Connection& conn);
// Checks the format (AppError Invalid, the separator first) and stores its
// compact JSON text, replacing the earlier one. Existing codes keep their text.
void save_ref_format(db::Connection& conn, const records::RefFormat& format);

// A letter or a digit (Unicode alphabetic or numeric): what a room code is made of.
bool is_code_character(char32_t c);

// A built-in room row ("Bathroom" "B", "Bedroom" "BR", ... twelve in all).
struct BuiltinPrefix {
  std::string_view room_name;
  std::string_view prefix;
};
const std::vector<BuiltinPrefix>& builtin_prefixes();

// True when (room, code) is a built-in row (name in any ASCII case, code
// byte for byte) and no live product and no live room space uses the room.
bool is_reclaimable_default(db::Connection& conn, std::string_view room_name, std::string_view code);
// The codes other rooms hold, trimmed and upper-cased: every row but the
// room's own and the reclaimable built-in ones.
std::set<std::string> taken_prefixes(db::Connection& conn, std::string_view room_name);
// Deletes the reclaimable built-in rows that hold `code` (ASCII case-insensitive).
void reclaim_prefix(db::Connection& conn, std::string_view code);

// The room's code: its row's when it has one; otherwise the first free of
// the first 1 to 4 letters and digits of the name in capitals ("R" for a name
// with none), else the first of them followed by 2, 3, ...; the new code
// takes over a reclaimable built-in row and is stored under the trimmed name.
std::string ensure_room_prefix(db::Connection& conn, std::string_view room_name);

// A fresh code for the product `product_id` (its own current code does not
// count). With a room prefix and room codes on: one past the highest number
// used with that prefix, skipping codes in use. Otherwise the project-wide
// sequence `meta` "next_product_seq" (missing, unreadable or below 1: 1),
// skipping codes in use, which is then stored one past the code handed out.
// AppError Invalid when the number would leave the signed 64-bit range.
std::string next_ref_code(db::Connection& conn, const records::RefFormat& format,
                          const std::optional<std::string>& room_prefix, std::string_view product_id);

// The name of another live product whose code equals `code` (trimmed,
// upper-cased); none when the code is blank or unused.
std::optional<std::string> find_code_owner(db::Connection& conn, std::string_view code, std::string_view product_id);

// The number of a stored code under the format and prefix (both already
// trimmed and upper-cased; room codes on): the prefix on its side, then the
// separator exactly, then ASCII digits fitting a signed 64-bit integer.
std::optional<int64_t> parse_code_number(const records::RefFormat& format, std::string_view prefix,
                                         std::string_view code);

}  // namespace mosk::ref_codes
