/*
 * Words the type and value errors of JSON reading and throws them as ReadError without a position.
 */
#include "json/convert.h"

#include "util/debug_text.h"
#include "util/number_text.h"

namespace mosk::json {

std::string describe_found(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    // Read as unsigned, since values above the int64_t maximum, such as 18446744073709551615,
    // would not survive the signed branch below.
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + format_float_json(v.get<double>()) + "`";
    case Json::value_t::string: return "string " + debug_quote(v.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

void fail_invalid_type(const Json& v, std::string_view expected) {
  throw ReadError("invalid type: " + describe_found(v) + ", expected " + std::string(expected));
}

// Takes the found text ready-made from the caller: 300 read as uint8_t gives "invalid value:
// integer `300`, expected u8".
void fail_invalid_value(std::string_view found, std::string_view expected) {
  throw ReadError("invalid value: " + std::string(found) + ", expected " + std::string(expected));
}

}  // namespace mosk::json
