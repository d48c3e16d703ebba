#pragma once
// How a product's reference code is composed from a room prefix and a number.
#include <cstdint>
#include <string>

#include "json/record.h"
#include "json/record_instances.h"

namespace mosk::records {

namespace json = mosk::json;

enum class RefPosition { Before, After };
inline auto json_enum(json::Tag<RefPosition>) {
  return json::enumeration<RefPosition>("RefPosition", {{RefPosition::Before, "before"}, {RefPosition::After, "after"}});
}

struct RefFormat {
  bool room_code = false;
  RefPosition position = RefPosition::Before;
  std::string separator;
  uint8_t digits = 0;
  bool operator==(const RefFormat&) const = default;
};
inline auto json_record(json::Tag<RefFormat>) {
  using R = RefFormat;
  return json::record<R>("RefFormat", json::field("room_code", &R::room_code), json::field("position", &R::position),
                         json::field("separator", &R::separator), json::field("digits", &R::digits));
}

// The format a project uses until a valid one is saved: room code before the
// number, no separator, two digits.
RefFormat default_ref_format();
// Throws AppError::invalid when the separator is not empty, "-" or ".", or
// digits is outside 1 to 4 (the separator is checked first).
void check_ref_format(const RefFormat& f);
// The format stored as `ref_code_format`, or the default when the text is
// missing, does not read or breaks a rule.
RefFormat load_ref_format(const std::optional<std::string>& stored);
// The number padded to `digits`, with the prefix on its side when the format
// uses room codes and the prefix is not empty.
std::string compose_ref_code(const RefFormat& f, std::string_view prefix, int64_t number);
// The preview of a typed room code: trimmed and in capitals; with room codes
// on, an empty one still takes its place, so the separator shows alone.
std::string preview_ref_code(const RefFormat& f, std::string_view room_code, int64_t number);

}  // namespace mosk::records

// Read and written once, in records/ref_format_instances.cpp.
#define MOSK_REF_FORMAT_RECORDS(X) \
  X(mosk::records::RefFormat)
MOSK_REF_FORMAT_RECORDS(MOSK_JSON_RECORD_EXTERN)
