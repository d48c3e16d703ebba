#pragma once
// Conversion of an already parsed JSON value into plain C++ values, with the
// reading-error texts that reach the interface ("invalid type: integer `5`,
// expected a string"). Records build on these for their fields.
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/value.h"

namespace mosk::json {

// A reading error. From a parsed value the message has no position suffix.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a value is named in an error: "null", "boolean `true`", "integer `5`",
// "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string describe_found(const Json& v);
[[noreturn]] void fail_invalid_type(const Json& v, std::string_view expected);
[[noreturn]] void fail_invalid_value(std::string_view found, std::string_view expected);

template <class T>
struct FromValue;

template <class T>
T from_value(const Json& v) {
  return FromValue<T>::read(v);
}

template <>
struct FromValue<std::string> {
  static std::string read(const Json& v) {
    if (!v.is_string()) fail_invalid_type(v, "a string");
    return v.get_ref<const std::string&>();
  }
};

template <>
struct FromValue<bool> {
  static bool read(const Json& v) {
    if (!v.is_boolean()) fail_invalid_type(v, "a boolean");
    return v.get<bool>();
  }
};

template <>
struct FromValue<double> {
  static double read(const Json& v) {
    if (!v.is_number()) fail_invalid_type(v, "f64");
    return v.get<double>();
  }
};

template <>
struct FromValue<Json> {
  static Json read(const Json& v) { return v; }
};

// The word an integer type is named by in errors: "i64", "u8", ...
template <class T>
constexpr std::string_view integer_word() {
  if constexpr (std::is_same_v<T, int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, int64_t>) return "i64";
  else if constexpr (std::is_same_v<T, uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, uint64_t>) return "u64";
  else static_assert(sizeof(T) == 0, "unsupported integer type");
}

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct FromValue<T> {
  static T read(const Json& v) {
    constexpr auto word = integer_word<T>();
    if (v.is_number_unsigned()) {
      uint64_t u = v.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<T>::max()))
        fail_invalid_value("integer `" + std::to_string(u) + "`", word);
      return static_cast<T>(u);
    }
    if (v.is_number_integer()) {
      int64_t i = v.get<int64_t>();
      bool fits;
      if constexpr (std::is_signed_v<T>) {
        fits = i >= std::numeric_limits<T>::min() && i <= std::numeric_limits<T>::max();
      } else {
        fits = i >= 0 && static_cast<uint64_t>(i) <= std::numeric_limits<T>::max();
      }
      if (!fits) fail_invalid_value("integer `" + std::to_string(i) + "`", word);
      return static_cast<T>(i);
    }
    fail_invalid_type(v, word);
  }
};

template <class T>
struct FromValue<std::optional<T>> {
  static std::optional<T> read(const Json& v) {
    if (v.is_null()) return std::nullopt;
    return FromValue<T>::read(v);
  }
};

template <class T>
struct FromValue<std::vector<T>> {
  static std::vector<T> read(const Json& v) {
    if (!v.is_array()) fail_invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& e : v) out.push_back(FromValue<T>::read(e));
    return out;
  }
};

template <class T>
struct FromValue<std::map<std::string, T>> {
  static std::map<std::string, T> read(const Json& v) {
    if (!v.is_object()) fail_invalid_type(v, "a map");
    std::map<std::string, T> out;
    for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = FromValue<T>::read(it.value());
    return out;
  }
};

}  // namespace mosk::json
