#pragma once
// The JSON writer: compact (no white space) or pretty (two spaces per level,
// ": " after keys, empty arrays and objects as [] and {}). Texts escape only
// the quote, the backslash and control characters; floats take the shortest
// round-trip digits; values that are not finite are written as null.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace mosk::json {

enum class Layout { Compact, Pretty };

class Writer {
 public:
  explicit Writer(Layout layout = Layout::Compact) : pretty_(layout == Layout::Pretty) { out_.reserve(128); }

  void null_value() { out_ += "null"; }
  void bool_value(bool b) { out_ += b ? "true" : "false"; }
  void int_value(int64_t v);
  void uint_value(uint64_t v);
  void float_value(double v);
  void float32_value(float v);
  void string_value(std::string_view text);
  void json_value(const Json& v);

  void begin_object() {
    out_ += '{';
    open_.push_back(0);
  }
  void key(std::string_view k) {
    element();
    string_value(k);
    if (pretty_) {
      out_ += ": ";
    } else {
      out_ += ':';
    }
  }
  void end_object() { close('}'); }
  void begin_array() {
    out_ += '[';
    open_.push_back(0);
  }
  // Before each element of an array.
  void element() {
    if (open_.back()) {
      out_ += ',';
    } else {
      open_.back() = 1;
    }
    if (pretty_) newline();
  }
  void end_array() { close(']'); }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void newline() {
    out_ += '\n';
    out_.append(open_.size() * 2, ' ');
  }
  void close(char c) {
    bool had = open_.back();
    open_.pop_back();
    if (pretty_ && had) newline();
    out_ += c;
  }

  std::string out_;
  bool pretty_;
  std::vector<uint8_t> open_;
};

// A JSON value as text; object members in the order the value holds them.
std::string write_json(const Json& v, Layout layout = Layout::Compact);

// Reorders the members of every object in v by key in byte order: the order
// a free value read from text has, for values built in code.
void sort_keys(Json& v);

}  // namespace mosk::json
