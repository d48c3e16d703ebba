#pragma once
// Table helpers: read a text as a record and tell what came out, the record
// written back compact or the reader's message.
#include <functional>
#include <string>
#include <string_view>

#include "error/app_error.h"
#include "json/record.h"

namespace mosk::records_test {

namespace json = mosk::json;

using Reader = std::function<std::string(std::string_view)>;

// From JSON text: the compact text of what was read, or the message with its position.
template <class T>
std::string via_text(std::string_view text) {
  try {
    return json::to_text(json::read_text<T>(text));
  } catch (const json::ReadError& e) {
    return e.what();
  }
}

// From an already parsed value: the compact text, or the message without position.
template <class T>
std::string via_value(std::string_view text) {
  try {
    return json::to_text(json::from_value<T>(json::parse(text)));
  } catch (const json::ReadError& e) {
    return e.what();
  }
}

struct ReadCase {
  Reader read;
  std::string input;
  std::string expected;  // the compact text written back, or the message
};

// The payload text of the AppError a call throws, or "(ok)".
template <class F>
std::string invalid_text(F&& f) {
  try {
    f();
  } catch (const AppError& e) {
    return e.text();
  }
  return "(ok)";
}

}  // namespace mosk::records_test
