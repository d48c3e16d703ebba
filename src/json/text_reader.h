#pragma once
// One-pass reader of JSON text, the ground under every reader from text.
// Positions are byte offsets; a failure turns the offset into " at line L
// column C" (C counts the bytes of the line up to and including the offending
// one). Arrays and objects that are kept take a unit of a depth budget of 128;
// values skipped under unknown keys are checked without using it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/convert.h"
#include "json/value.h"

namespace mosk::json {

// Where a member sits in a document: the keys from the root down, array
// elements by their decimal index.
using KeyPath = std::vector<std::string>;

// A number literal as classified by the reader: a whole non-negative number
// that fits 64 bits is Unsigned, a whole negative one that fits is Signed,
// anything else (fraction, exponent, too large) is Float.
struct Number {
  enum Kind : uint8_t { Unsigned, Signed, Float };
  Kind kind = Unsigned;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;
};

std::string describe_number(const Number& n);

// Strings a caller took out of a text before it was read (a bridge decodes
// a large data URL while it arrives): each left an empty string "" in its
// place, and the reader, told where, gives for the i-th a binary value of
// this subtype that holds i. Only a value can be set aside, never a key.
inline constexpr std::uint64_t kSetAsideSubtype = 0x53;
Json set_aside_value(size_t index);
// The i of a value set aside; none for any other value.
std::optional<size_t> set_aside_index(const Json& value);
// Whether the value is one set aside or holds one at any depth.
bool holds_set_aside(const Json& value);

// Bytes that end the plain run of a string: the quote, the backslash and the
// control characters. A table, as the readers test every byte of a string.
struct StringRunStops {
  bool stop[256] = {};
  constexpr StringRunStops() {
    for (int i = 0; i < 0x20; ++i) stop[i] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
  }
};
inline constexpr StringRunStops kStringRunStops;
inline bool ends_string_run(char c) { return kStringRunStops.stop[static_cast<unsigned char>(c)]; }

class TextReader {
 public:
  static constexpr int kEof = -1;
  static constexpr int kDepthBudget = 128;

  explicit TextReader(std::string_view text) : text_(text) {}

  // Skips white space and returns the next byte without taking it, or kEof.
  int peek_ws() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
        ++pos_;
      } else {
        return static_cast<unsigned char>(c);
      }
    }
    return kEof;
  }
  void eat() { ++pos_; }
  size_t offset() const { return pos_; }

  // Failures at a byte offset: fail_peek names the byte not yet taken,
  // fail_here the last byte taken.
  [[noreturn]] void fail_at(size_t index, const std::string& message) const;
  [[noreturn]] void fail_peek(const std::string& message) const {
    fail_at(pos_ + 1 < text_.size() ? pos_ + 1 : text_.size(), message);
  }
  [[noreturn]] void fail_here(const std::string& message) const { fail_at(pos_, message); }
  // A failure found by a record after its last byte was read.
  [[noreturn]] void fail_after_ws(const std::string& message) {
    peek_ws();
    fail_here(message);
  }
  // Gives a position to an error raised by a reader of parsed values.
  [[noreturn]] void reposition(const ReadError& e) const;

  // Called at "[" or "{" before taking it.
  void enter() {
    if (--depth_left_ == 0) fail_peek("recursion limit exceeded");
  }
  void leave() { ++depth_left_; }

  // After the first letter of true/false/null was taken.
  void expect_ident(const char* rest);
  // After the opening quote was taken. The view stays valid until the next
  // string is read.
  std::string_view read_string();
  // At "-" or a digit.
  Number read_number();
  // At a value of the wrong kind: reads it to name it in the message.
  [[noreturn]] void fail_invalid_type(std::string_view expected);
  // Reads ":" after an object key.
  void colon();
  // Loop steps of an array or object whose "[" or "{" was taken. seq_next
  // returns false at "]" (not taken) and true where an element starts;
  // map_next returns false at "}" (not taken) and true at a key's quote.
  bool seq_next(bool& first);
  bool map_next(bool& first);
  // After the elements or members a reader wanted: the closing bracket.
  void end_seq();
  void end_map();
  // Only white space may follow the document.
  void finish();

  // Any JSON value; objects come out with their members sorted by key, each
  // key once (the later value wins).
  Json read_value();
  // From now on read_value also notes where a key was given twice in one
  // object: the keys (array elements by their decimal index) from the
  // document down to that key, once per object and key.
  void note_repeated_keys(std::vector<KeyPath>* out) { repeats_ = out; }
  // From now on read_value gives set_aside_value(i) for the "" whose opening
  // quote is at offsets[i] (ascending; they must outlive the reading), and
  // refuses a key there.
  void set_aside(std::span<const size_t> offsets) { set_aside_ = offsets; }
  // Called for each string that is a value (never for an object key), in
  // document order: the key of the object member that holds it (none for
  // the document itself and for array elements) and its text.
  using StringVisitor = std::function<void(std::optional<std::string_view> member, std::string_view text)>;
  // Checks one JSON value and discards it, at any depth (the depth budget
  // is not used), handing its strings to `strings` when one is given.
  void skip_value(const StringVisitor* strings = nullptr);

 private:
  void read_escape();
  void skip_string();
  struct Scanned {
    bool negative = false;
    bool fractional = false;
    bool overflow = false;
    uint64_t significand = 0;
  };
  Scanned scan_number();
  uint16_t hex4();

  std::string_view text_;
  size_t pos_ = 0;
  void note_repeats_in(const Json::object_t& members);

  int depth_left_ = kDepthBudget;
  std::string scratch_;
  std::vector<KeyPath>* repeats_ = nullptr;
  KeyPath path_;  // where read_value is, kept only while noting repeats
  std::span<const size_t> set_aside_;
  size_t next_set_aside_ = 0;
  bool at_set_aside() const {
    return next_set_aside_ < set_aside_.size() && set_aside_[next_set_aside_] == pos_ &&
           text_.substr(pos_, 2) == "\"\"";
  }
};

// A free JSON value from text, as parse() gives it, with the places where a
// key was given twice in one object (a bridge keeps them for the record
// readers of a call's arguments, which refuse a repeated field), and the
// strings set aside at `set_aside` given as set_aside_value(i).
Json parse_noting_repeats(std::string_view text, std::vector<KeyPath>& repeats,
                          std::span<const size_t> set_aside = {});

// Sorts an object's members by key in byte order and keeps the later of two
// equal keys, as the reader stores parsed objects.
void sort_members(Json::object_t& members);

}  // namespace mosk::json
