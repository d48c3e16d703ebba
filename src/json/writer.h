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

// Writes values as JSON text, or, made with Writer::tree(), builds the same
// value as a Json tree (what reading the text back would give, without
// writing and parsing it).
class Writer {
 public:
  explicit Writer(Layout layout = Layout::Compact) : pretty_(layout == Layout::Pretty) { out_.reserve(128); }
  static Writer tree() {
    Writer w;
    w.tree_ = true;
    return w;
  }

  void null_value() {
    if (tree_) {
      put(nullptr);
      return;
    }
    out_ += "null";
  }
  void bool_value(bool b) {
    if (tree_) {
      put(b);
      return;
    }
    out_ += b ? "true" : "false";
  }
  void int_value(int64_t v);
  void uint_value(uint64_t v);
  void float_value(double v);
  void float32_value(float v);
  void string_value(std::string_view text);
  void json_value(const Json& v);

  void begin_object() {
    if (tree_) return open(Json::object());
    out_ += '{';
    open_.push_back(0);
  }
  void key(std::string_view k) {
    if (tree_) {
      key_.assign(k);
      return;
    }
    element();
    string_value(k);
    if (pretty_) {
      out_ += ": ";
    } else {
      out_ += ':';
    }
  }
  void end_object() {
    if (tree_) return stack_.pop_back();
    close('}');
  }
  void begin_array() {
    if (tree_) return open(Json::array());
    out_ += '[';
    open_.push_back(0);
  }
  // Before each element of an array.
  void element() {
    if (tree_) return;
    if (open_.back()) {
      out_ += ',';
    } else {
      open_.back() = 1;
    }
    if (pretty_) newline();
  }
  void end_array() {
    if (tree_) return stack_.pop_back();
    close(']');
  }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }
  // The value a tree writer built.
  Json take_value() { return std::move(root_); }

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
  // Tree mode: places a value in the open container (or as the root) and
  // returns where it went.
  Json* put(Json v);
  void open(Json container) { stack_.push_back(put(std::move(container))); }

  std::string out_;
  bool pretty_;
  std::vector<uint8_t> open_;
  bool tree_ = false;
  Json root_;
  std::vector<Json*> stack_;  // open containers; each stays put while it is filled
  std::string key_;
};

// A JSON value as text; object members in the order the value holds them.
std::string write_json(const Json& v, Layout layout = Layout::Compact);

// Reorders the members of every object in v by key in byte order: the order
// a free value read from text has, for values built in code.
void sort_keys(Json& v);

}  // namespace mosk::json
