#pragma once
// How a product's reference code is composed from a room prefix and a number.
#include <cstdint>
#include <string>

#include "json/record.h"

namespace mosk::records {

namespace json = mosk::json;

enum class RefPosition { Before, After };
inline auto json_enum(json::Tag<RefPosition>) {
  return json::enumeration<RefPosition>("RefPosition", {{RefPosition::Before, "before"}, {RefPosition::After, "after"}});
}

// How reference codes are formed: room code or not, where the counter
// stands, the separator and the digit count (0 to 255).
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

}  // namespace mosk::records
