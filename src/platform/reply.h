#pragma once
// A call's answer as a command gives it and the bridges write it. Nearly
// every answer is a JSON value; a few commands answer raw bytes (a PDF), which
// go out as they are where the channel carries bytes (an ArrayBuffer in the
// page, application/octet-stream over HTTP) and as Base64 text where it
// carries only JSON text (the JSON-lines bridge's "bytes" member).
//
// The bridges write a non-byte answer through append_json(), never through
// value() alone, so a further kind of body (JSON text made ready by the
// command) needs a new alternative here and nothing in the bridges.
#include <concepts>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "json/value.h"

namespace mosk::platform {

class Reply {
 public:
  Reply() = default;  // null
  // Anything a JSON value is made from: most answers are values.
  template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, Reply> && std::constructible_from<Json, T &&>)
  Reply(T&& value) : body_(Json(std::forward<T>(value))) {}

  static Reply bytes(std::string data) {
    Reply r;
    r.body_ = Bytes{std::move(data)};
    return r;
  }

  bool is_bytes() const { return std::holds_alternative<Bytes>(body_); }
  // The value of a non-byte answer; throws std::logic_error for bytes.
  const Json& value() const;
  Json take_value() &&;
  // The bytes of a byte answer; throws std::logic_error otherwise.
  const std::string& byte_data() const;
  std::string take_bytes() &&;

  // Appends the JSON text of a non-byte answer; throws std::logic_error for
  // bytes, which each bridge writes in its own form.
  void append_json(std::string& out) const;
  // The same text, on its own.
  std::string json_text() const;

 private:
  struct Bytes {
    std::string data;
  };
  std::variant<Json, Bytes> body_;
};

}  // namespace mosk::platform
