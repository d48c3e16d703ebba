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

// A reading error. Read from text, what() ends with " at line L column C";
// from a parsed value it has no position. message() is the text without it.
class ReadError : public std::runtime_error {
 public:
  explicit ReadError(const std::string& message) : std::runtime_error(message), message_(message) {}
  explicit ReadError(const char* message) : ReadError(std::string(message)) {}
  ReadError(const std::string& message, size_t line, size_t column)
      : std::runtime_error(message + " at line " + std::to_string(line) + " column " + std::to_string(column)),
        message_(message),
        line_(line),
        column_(column) {}
  const std::string& message() const { return message_; }
  bool has_position() const { return line_ != 0; }
  size_t line() const { return line_; }
  size_t column() const { return column_; }

 private:
  std::string message_;
  size_t line_ = 0;
  size_t column_ = 0;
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
struct FromValue<float> {
  static float read(const Json& v) {
    if (!v.is_number()) fail_invalid_type(v, "f32");
    return static_cast<float>(v.get<double>());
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
