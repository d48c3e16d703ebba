#pragma once
// The JSON writer: compact (no white space) or pretty (two spaces per level,
// ": " after keys, empty arrays and objects as [] and {}). Texts escape only
// the quote, the backslash and control characters; floats take the shortest
// round-trip digits; values that are not finite are written as null.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace mosk::json {

enum class Layout { Compact, Pretty };

// Writes values as JSON text, or, made with Writer::tree(), builds the same
// value as a Json tree (what reading the text back would give, without
// writing and parsing it).
//
// The text goes into a byte buffer, which may be one the caller lends (a
// buffer kept from an earlier answer: its room is reused, its old bytes
// dropped) and which take_bytes() hands on whole, so a large answer is
// written once and never copied.
class Writer {
 public:
  explicit Writer(Layout layout = Layout::Compact) : pretty_(layout == Layout::Pretty) {}
  // Compact text into `buffer`, written over from its start; room for
  // `expected` bytes is made once up front when it has less.
  Writer(std::vector<uint8_t> buffer, size_t expected) : out_(std::move(buffer)), pretty_(false) {
    if (out_.capacity() < expected) {
      std::vector<uint8_t>().swap(out_);  // nothing of the old bytes is worth moving
      out_.reserve(expected);
    }
  }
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
    append("null");
  }
  void bool_value(bool b) {
    if (tree_) {
      put(b);
      return;
    }
    append(b ? std::string_view("true") : std::string_view("false"));
  }
  void int_value(int64_t v);
  void uint_value(uint64_t v);
  void float_value(double v);
  void float32_value(float v);
  void string_value(std::string_view text);
  void json_value(const Json& v);

  void begin_object() {
    if (tree_) return open(Json::object());
    append('{');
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
      append(": ");
    } else {
      append(':');
    }
  }
  // key(k), given `text`, the compact text of the key (compact_key_text(k)),
  // which is then copied as it is.
  void key(std::string_view k, std::string_view text) {
    if (tree_ || pretty_) return key(k);
    const size_t comma = open_.back();
    open_.back() = 1;
    room(text.size() + 1);
    uint8_t* out = out_.data() + used_;
    out[0] = ',';
    std::memcpy(out + comma, text.data(), text.size());
    used_ += comma + text.size();
  }
  // The text a compact writer writes for the key k of an object: its quoted
  // string and the colon.
  static std::string compact_key_text(std::string_view k);
  void end_object() {
    if (tree_) return stack_.pop_back();
    close('}');
  }
  void begin_array() {
    if (tree_) return open(Json::array());
    append('[');
    open_.push_back(0);
  }
  // Before each element of an array.
  void element() {
    if (tree_) return;
    if (open_.back()) {
      append(',');
    } else {
      open_.back() = 1;
    }
    if (pretty_) newline();
  }
  void end_array() {
    if (tree_) return stack_.pop_back();
    close(']');
  }

  std::string_view text() const { return {reinterpret_cast<const char*>(out_.data()), used_}; }
  std::string take() const { return std::string(text()); }
  // The text's buffer itself, as long as the text.
  std::vector<uint8_t> take_bytes() {
    out_.resize(used_);
    used_ = 0;
    return std::move(out_);
  }
  // The value a tree writer built.
  Json take_value() { return std::move(root_); }

 private:
  // The buffer's bytes up to its size are room already made (old text is
  // written over); past the text it grows by doubling.
  // A doubling stops at the room reserved up front while that is enough:
  // going past it would move the text.
  void room(size_t n) {
    if (out_.size() - used_ >= n) return;
    const size_t need = used_ + n;
    size_t grow = std::max({out_.size() * 2, need, size_t{256}});
    if (need <= out_.capacity()) grow = std::min(grow, out_.capacity());
    out_.resize(grow);
  }
  void append(char c) {
    room(1);
    out_[used_++] = static_cast<uint8_t>(c);
  }
  void append(std::string_view s) {
    room(s.size());
    std::memcpy(out_.data() + used_, s.data(), s.size());
    used_ += s.size();
  }
  void newline() {
    const size_t indent = open_.size() * 2;
    room(indent + 1);
    out_[used_++] = '\n';
    std::memset(out_.data() + used_, ' ', indent);
    used_ += indent;
  }
  void close(char c) {
    bool had = open_.back();
    open_.pop_back();
    if (pretty_ && had) newline();
    append(c);
  }
  // Tree mode: places a value in the open container (or as the root) and
  // returns where it went.
  Json* put(Json v);
  void open(Json container) { stack_.push_back(put(std::move(container))); }

  std::vector<uint8_t> out_;
  size_t used_ = 0;  // the text: out_[0, used_)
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
