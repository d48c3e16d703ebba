/*
 * Reads JSON text in one forward pass over `text_`, with `pos_` as the shared cursor, and throws
 * ReadError with a line and column at the first fault. Values are built recursively by
 * `read_value`, or passed over by `skip_value`, which checks grammar without building anything.
 * Containers follow one protocol: take the opening bracket, call `seq_next` or `map_next` until it
 * returns false, then call `end_seq` or `end_map` to take the closing one. Strings with escapes
 * are decoded into the shared `scratch_`. `parse_noting_repeats` adds a record of repeated keys
 * and numbered markers for values set aside.
 */
#include "json/text_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <vector>

#include "util/debug_text.h"
#include "util/number_text.h"
#include "util/unicode.h"

namespace mosk::json {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Shared by `read_string` and `skip_string`, so a control character gives the same message whether
// the string is kept or skipped.
constexpr const char* kControl = "control character (\\u0000-\\u001F) found while parsing a string";

// Whether a literal whose conversion left the double range is too large (as
// opposed to too small): the power of ten of its leading non-zero digit.
bool literal_is_huge(std::string_view lit) {
  size_t i = 0;
  if (i < lit.size() && lit[i] == '-') ++i;
  long lead = 0;
  bool found = false;
  long int_digits = 0;
  for (; i < lit.size() && is_digit(lit[i]); ++i) {
    if (!found && lit[i] != '0') {
      found = true;
      lead = 0;
    }
    if (found) ++int_digits;
  }
  // With n integer digits from the first non-zero one on, that digit stands for 10^(n-1): 250
  // gives lead 2.
  if (found) lead = int_digits - 1;
  if (i < lit.size() && lit[i] == '.') {
    ++i;
    // Still needed when the integer part was all zeros: in 0.004 the 4 is found at place -3.
    long place = -1;
    for (; i < lit.size() && is_digit(lit[i]); ++i, --place)
      if (!found && lit[i] != '0') {
        found = true;
        lead = place;
      }
  }
  long exp = 0;
  if (i < lit.size() && (lit[i] == 'e' || lit[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < lit.size() && (lit[i] == '+' || lit[i] == '-')) neg = lit[i++] == '-';
    // Expects a literal that `scan_number` accepted, so only digits remain. The cap keeps a very
    // long exponent from overflowing `exp`.
    for (; i < lit.size(); ++i) exp = std::min(exp * 10 + (lit[i] - '0'), 100000L);
    if (neg) exp = -exp;
  }
  // For 0.004e400 this is -3 + 400 = 397, too large; for 1e-400 it is -400, too small. The sign of
  // the sum is enough because the caller already knows the value doesn't fit a double.
  return found && lead + exp > 0;
}

}  // namespace

std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::Unsigned: return "integer `" + std::to_string(n.u) + "`";
    case Number::Signed: return "integer `" + std::to_string(n.i) + "`";
    case Number::Float: break;
  }
  return "floating point `" + format_float_json(n.f) + "`";
}

void TextReader::fail_at(size_t index, const std::string& message) const {
  std::string_view before = text_.substr(0, index);
  size_t line_start = before.rfind('\n');
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
  throw ReadError(message, line, index - line_start);
}

// An error that already knows its place is passed on as it is; one raised without a position gets
// the reader's current one.
void TextReader::reposition(const ReadError& e) const {
  if (e.has_position()) throw e;
  fail_here(e.message());
}

// The caller has taken the first letter, so `rest` is "ull" for null. The cursor moves past a
// wrong byte before the failure is raised.
void TextReader::expect_ident(const char* rest) {
  for (; *rest; ++rest) {
    if (pos_ >= text_.size()) fail_here("EOF while parsing a value");
    if (text_[pos_++] != *rest) fail_here("expected ident");
  }
}

// Needs `pos_` no greater than the text size, or the unsigned subtraction would wrap. With fewer
// than four bytes left, the cursor goes to the end first, so the error is reported there and not
// at the escape.
uint16_t TextReader::hex4() {
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    fail_here("EOF while parsing a string");
  }
  unsigned v = 0;
  for (int k = 0; k < 4; ++k) {
    int h = hex_value(text_[pos_++]);
    if (h < 0) fail_here("invalid escape");
    v = (v << 4) | static_cast<unsigned>(h);
  }
  return static_cast<uint16_t>(v);
}

void TextReader::read_escape() {
  if (pos_ >= text_.size()) fail_here("EOF while parsing a string");
  char c = text_[pos_++];
  switch (c) {
    case '"': scratch_ += '"'; return;
    case '\\': scratch_ += '\\'; return;
    case '/': scratch_ += '/'; return;
    case 'b': scratch_ += '\b'; return;
    case 'f': scratch_ += '\f'; return;
    case 'n': scratch_ += '\n'; return;
    case 'r': scratch_ += '\r'; return;
    case 't': scratch_ += '\t'; return;
    case 'u': break;
    default: fail_here("invalid escape");
  }
  uint32_t n1 = hex4();
  // A low half can't come first, so it is refused before the test for a single-unit character,
  // which would otherwise let it through.
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) fail_here("lone leading surrogate in hex escape");
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    append_utf8(scratch_, static_cast<char32_t>(n1));
    return;
  }
  for (char want : {'\\', 'u'}) {
    if (pos_ >= text_.size()) fail_here("EOF while parsing a string");
    if (text_[pos_++] != want) fail_here("unexpected end of hex escape");
  }
  uint32_t n2 = hex4();
  if (n2 < 0xDC00 || n2 > 0xDFFF) fail_here("lone leading surrogate in hex escape");
  // Each half carries ten bits: D83D and DE00 give (0x3D << 10) | 0x200 = 0xF600, and adding
  // 0x10000 makes U+1F600.
  append_utf8(scratch_, static_cast<char32_t>((((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000));
}

// Starts after the opening quote and takes the closing one. Without escapes the result is a view
// into the text; otherwise it views `scratch_`, which the next string with an escape overwrites,
// so a caller that keeps the result must copy it.
std::string_view TextReader::read_string() {
  const size_t size = text_.size();
  const char* data = text_.data();
  size_t start = pos_;
  // Collects the bits of the raw bytes, so the UTF-8 check runs only when some byte was 0x80 or
  // above.
  unsigned high = 0;
  while (pos_ < size && !ends_string_run(data[pos_])) high |= static_cast<unsigned char>(data[pos_++]);
  if (pos_ >= size) fail_here("EOF while parsing a string");
  if (data[pos_] == '"') {
    std::string_view s(data + start, pos_ - start);
    ++pos_;
    if ((high & 0x80) && !is_valid_utf8(s)) fail_here("invalid unicode code point");
    return s;
  }
  // The plain run read so far becomes the start of the decoded copy; from here on, escapes and
  // further runs are appended to it.
  scratch_.assign(data + start, pos_ - start);
  for (;;) {
    if (pos_ >= size) fail_here("EOF while parsing a string");
    char c = data[pos_];
    if (c == '"') {
      ++pos_;
      if ((high & 0x80) && !is_valid_utf8(scratch_)) fail_here("invalid unicode code point");
      return scratch_;
    }
    if (c == '\\') {
      ++pos_;
      read_escape();
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      ++pos_;
      fail_here(kControl);
    }
    size_t run = pos_;
    while (pos_ < size && !ends_string_run(data[pos_])) high |= static_cast<unsigned char>(data[pos_++]);
    scratch_.append(data + run, pos_ - run);
  }
}

// Checks the string's syntax only: what it would decode to is not needed.
void TextReader::skip_string() {
  const size_t size = text_.size();
  for (;;) {
    while (pos_ < size && !ends_string_run(text_[pos_])) ++pos_;
    if (pos_ >= size) fail_here("EOF while parsing a string");
    char c = text_[pos_++];
    if (c == '"') return;
    if (c == '\\') {
      if (pos_ >= size) fail_here("EOF while parsing a string");
      char e = text_[pos_++];
      switch (e) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
        // The four digits are checked but surrogate pairing is not, unlike in `read_escape`.
        case 'u': hex4(); break;
        default: fail_here("invalid escape");
      }
      continue;
    }
    fail_here(kControl);
  }
}

// The grammar of a number, with each failure at the byte that breaks it;
// leaves pos_ after the literal.
TextReader::Scanned TextReader::scan_number() {
  Scanned out;
  const size_t size = text_.size();
  if (text_[pos_] == '-') {
    out.negative = true;
    ++pos_;
  }
  if (pos_ >= size) fail_here("EOF while parsing a value");
  char c0 = text_[pos_++];
  if (c0 == '0') {
    if (pos_ < size && is_digit(text_[pos_])) fail_peek("invalid number");
  } else if (c0 >= '1' && c0 <= '9') {
    uint64_t sig = static_cast<uint64_t>(c0 - '0');
    while (pos_ < size && is_digit(text_[pos_])) {
      uint64_t d = static_cast<uint64_t>(text_[pos_] - '0');
      if (!out.overflow) {
        // Tests before multiplying, so `sig` can't wrap. After 1844674407370955161 a final 5 still
        // fits, giving UINT64_MAX, while a final 6 sets `overflow`. Later digits are still
        // consumed, so the cursor ends after the whole literal.
        if (sig > (UINT64_MAX - d) / 10) out.overflow = true;
        else sig = sig * 10 + d;
      }
      ++pos_;
    }
    out.significand = sig;
  } else {
    fail_here("invalid number");
  }
  if (pos_ < size && text_[pos_] == '.') {
    ++pos_;
    size_t digits = pos_;
    while (pos_ < size && is_digit(text_[pos_])) ++pos_;
    if (pos_ == digits) fail_peek(pos_ < size ? "invalid number" : "EOF while parsing a value");
    out.fractional = true;
  }
  if (pos_ < size && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < size && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= size) fail_here("EOF while parsing a value");
    if (!is_digit(text_[pos_++])) fail_here("invalid number");
    while (pos_ < size && is_digit(text_[pos_])) ++pos_;
    // An exponent alone marks the number as fractional, so 1e2 is read as the float 100 and not as
    // an integer.
    out.fractional = true;
  }
  return out;
}

// Picks the narrowest fitting kind: unsigned for non-negative integers, signed for negative ones,
// and a double for fractions, exponents and integers outside the 64-bit ranges.
Number TextReader::read_number() {
  size_t start = pos_;
  Scanned s = scan_number();
  Number n;
  if (!s.fractional && !s.overflow) {
    // An integer -0 becomes unsigned 0; -0.0 is fractional and takes the float path, which keeps
    // the sign.
    if (!s.negative || s.significand == 0) {
      n.kind = Number::Unsigned;
      n.u = s.significand;
      return n;
    }
    // The magnitude may be one more than INT64_MAX, since INT64_MIN is -9223372036854775808.
    // Negating while still unsigned avoids signed overflow for that value.
    if (s.significand <= static_cast<uint64_t>(INT64_MAX) + 1) {
      n.kind = Number::Signed;
      n.i = static_cast<int64_t>(0 - s.significand);
      return n;
    }
  }
  n.kind = Number::Float;
  std::string_view lit = text_.substr(start, pos_ - start);
  auto r = std::from_chars(lit.data(), lit.data() + lit.size(), n.f);
  if (r.ec == std::errc::result_out_of_range) {
    if (literal_is_huge(lit)) fail_here("number out of range");
    // `from_chars` leaves its output unchanged when out of range, so a literal too small for a
    // double is set to zero here, with its sign kept.
    n.f = s.negative ? -0.0 : 0.0;
  } else if (!std::isfinite(n.f)) {
    fail_here("number out of range");
  }
  return n;
}


// Expects `pos_` on the first byte of the value. Scalars are read in full to describe them, so a
// malformed one raises its own syntax error instead of the type error; arrays and maps are named
// from their bracket alone. Every path ends in a throw.
void TextReader::fail_invalid_type(std::string_view expected) {
  std::string found;
  int c = pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : kEof;
  switch (c) {
    case 'n': eat(); expect_ident("ull"); found = "null"; break;
    case 't': eat(); expect_ident("rue"); found = "boolean `true`"; break;
    case 'f': eat(); expect_ident("alse"); found = "boolean `false`"; break;
    case '"': eat(); found = "string " + debug_quote(read_string()); break;
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        found = describe_number(read_number());
        break;
      }
      fail_peek(c == kEof ? "EOF while parsing a value" : "expected value");
  }
  fail_here("invalid type: " + found + ", expected " + std::string(expected));
}

void TextReader::colon() {
  int c = peek_ws();
  if (c == ':') {
    eat();
    return;
  }
  fail_peek(c == kEof ? "EOF while parsing an object" : "expected `:`");
}

// Returns true with the cursor on the next element, or false on `]`, which stays for `end_seq`.
// The caller starts with `first` true, and it is cleared here, so a comma is demanded from the
// second element on. In "[,1]" the leading comma isn't taken, so reading the element is what
// fails.
bool TextReader::seq_next(bool& first) {
  int c = peek_ws();
  if (c == ']') return false;
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c == kEof) {
    fail_peek("EOF while parsing a list");
  } else if (!first) {
    fail_peek("expected `,` or `]`");
  }
  first = false;
  if (c == ']') fail_peek("trailing comma");
  if (c == kEof) fail_peek("EOF while parsing a value");
  return true;
}

// Works like `seq_next`, but true also promises that the cursor is on a key's opening quote, which
// the caller must take before `read_string`.
bool TextReader::map_next(bool& first) {
  int c = peek_ws();
  if (c == '}') return false;
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c == kEof) {
    fail_peek("EOF while parsing an object");
  } else if (!first) {
    fail_peek("expected `,` or `}`");
  }
  first = false;
  if (c == '"') return true;
  if (c == '}') fail_peek("trailing comma");
  if (c == kEof) fail_peek("EOF while parsing a value");
  fail_peek("key must be a string");
}

// After `seq_next` returned false only the first branch can run; the rest matters to a caller that
// stops reading elements earlier, where a remaining element is an error.
void TextReader::end_seq() {
  int c = peek_ws();
  if (c == ']') {
    eat();
    return;
  }
  if (c == ',') {
    eat();
    fail_peek(peek_ws() == ']' ? "trailing comma" : "trailing characters");
  }
  fail_peek(c == kEof ? "EOF while parsing a list" : "trailing characters");
}

void TextReader::end_map() {
  int c = peek_ws();
  if (c == '}') {
    eat();
    return;
  }
  if (c == ',') fail_peek("trailing comma");
  fail_peek(c == kEof ? "EOF while parsing an object" : "trailing characters");
}

// Call after the outermost value: anything but whitespace left in the text is an error.
void TextReader::finish() {
  if (peek_ws() != kEof) fail_peek("trailing characters");
}

Json TextReader::read_value() {
  int c = peek_ws();
  switch (c) {
    case kEof: fail_peek("EOF while parsing a value");
    case 'n': eat(); expect_ident("ull"); return Json();
    case 't': eat(); expect_ident("rue"); return Json(true);
    case 'f': eat(); expect_ident("alse"); return Json(false);
    case '"':
      if (at_set_aside()) {
        // Steps over the two bytes of the placeholder string and returns a marker in its place.
        // Indexes are handed out in reading order.
        pos_ += 2;
        return set_aside_value(next_set_aside_++);
      }
      eat();
      // The copy is needed because the view may point into `scratch_`.
      return Json(std::string(read_string()));
    case '[': {
      enter();
      eat();
      Json out(Json::value_t::array);
      auto& elements = out.get_ref<Json::array_t&>();
      bool first = true;
      while (seq_next(first)) {
        if (repeats_ == nullptr) {
          elements.push_back(read_value());
          continue;
        }
        // While repeats are being noted, `path_` mirrors the nesting. The size before the push is
        // the index of the element about to be read.
        path_.push_back(std::to_string(elements.size()));
        elements.push_back(read_value());
        path_.pop_back();
      }
      leave();
      end_seq();
      return out;
    }
    case '{': {
      enter();
      eat();
      Json out(Json::value_t::object);
      auto& members = out.get_ref<Json::object_t&>();
      bool first = true;
      // Stays true only while keys strictly increase. An equal key clears it too, so any object
      // with a repeated key reaches the sorting step below.
      bool sorted = true;
      while (map_next(first)) {
        if (at_set_aside()) fail_peek("a key cannot be set aside");
        eat();
        // Copied before the value is read, since a string inside the value may overwrite
        // `scratch_`.
        std::string key(read_string());
        colon();
        if (repeats_ != nullptr) path_.push_back(key);
        Json value = read_value();
        if (repeats_ != nullptr) path_.pop_back();
        if (sorted && !members.empty() && !(members.back().first < key)) sorted = false;
        // Appends straight to the underlying container, without a search for the key. Order and
        // uniqueness are restored afterwards by `sort_members`, and only if needed.
        members.Container::emplace_back(std::move(key), std::move(value));
      }
      leave();
      end_map();
      if (!sorted) {
        // Must come before `sort_members`, which drops the repeats. `path_` is back at this
        // object's own path by now.
        if (repeats_ != nullptr) note_repeats_in(members);
        sort_members(members);
      }
      return out;
    }
    default: break;
  }
  if (c == '-' || (c >= '0' && c <= '9')) {
    Number n = read_number();
    if (n.kind == Number::Unsigned) return Json(n.u);
    if (n.kind == Number::Signed) return Json(n.i);
    return Json(n.f);
  }
  fail_peek("expected value");
}

// Keeps one character per open container in `open` instead of recursing. The outer loop takes one
// scalar, empty container or opening bracket; the inner loop then closes containers or moves to
// the next element. With `strings` given, each string value is decoded and passed on with its key
// if it sits directly in an object, or with no key otherwise; object keys are not passed as
// values.
void TextReader::skip_value(const StringVisitor* strings) {
  std::string open;  // the enclosing "[" and "{" of the value being skipped
  std::string member;  // the key of the member being read, while strings are visited
  // Takes an object key whose quote was taken.
  auto key = [&] {
    if (strings) {
      // Assigned to a string of its own, so the key survives when reading the value reuses
      // `scratch_`.
      member = read_string();
    } else {
      skip_string();
    }
  };
  for (;;) {
    int c = peek_ws();
    switch (c) {
      case kEof: fail_peek("EOF while parsing a value");
      case 'n': eat(); expect_ident("ull"); break;
      case 't': eat(); expect_ident("rue"); break;
      case 'f': eat(); expect_ident("alse"); break;
      case '"':
        eat();
        if (!strings) {
          skip_string();
        } else if (!open.empty() && open.back() == '{') {
          (*strings)(member, read_string());
        } else {
          (*strings)(std::nullopt, read_string());
        }
        break;
      case '[':
        eat();
        c = peek_ws();
        if (c == ']') {
          eat();
          break;
        }
        if (c == kEof) fail_peek("EOF while parsing a list");
        // Pushed only for a non-empty array; an empty one is already a finished value and goes on
        // to the closing loop.
        open += '[';
        continue;
      case '{':
        eat();
        c = peek_ws();
        if (c == '}') {
          eat();
          break;
        }
        if (c == kEof) fail_peek("EOF while parsing an object");
        if (c != '"') fail_peek("key must be a string");
        eat();
        key();
        colon();
        open += '{';
        continue;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          // Only the grammar is checked: 1e999 passes here, though `read_number` would refuse it
          // as out of range.
          scan_number();
          break;
        }
        fail_peek("expected value");
    }
    // After a value: close what ends here, or step to the next element.
    for (;;) {
      if (open.empty()) return;
      char frame = open.back();
      c = peek_ws();
      if (c == ',') {
        eat();
        c = peek_ws();
        if (frame == '[') {
          if (c == ']') fail_peek("trailing comma");
          if (c == kEof) fail_peek("EOF while parsing a value");
        } else {
          if (c == '}') fail_peek("trailing comma");
          if (c == kEof) fail_peek("EOF while parsing a value");
          if (c != '"') fail_peek("key must be a string");
          eat();
          key();
          colon();
        }
        break;
      }
      if ((frame == '[' && c == ']') || (frame == '{' && c == '}')) {
        eat();
        open.pop_back();
        // Closing a container completes a value of its parent, so the loop looks again for a comma
        // or another closing bracket.
        continue;
      }
      if (frame == '[') fail_peek(c == kEof ? "EOF while parsing a list" : "expected `,` or `]`");
      fail_peek(c == kEof ? "EOF while parsing an object" : "expected `,` or `}`");
    }
  }
}

// Sorts views of the keys, which brings equal ones together, and appends one path per repeated
// key. Objects nested inside are noted before the one that holds them, since their `read_value`
// returns first.
void TextReader::note_repeats_in(const Json::object_t& members) {
  std::vector<std::string_view> keys;
  keys.reserve(members.size());
  for (const auto& m : members) keys.push_back(m.first);
  std::sort(keys.begin(), keys.end());
  for (size_t k = 1; k < keys.size(); ++k) {
    // The second test keeps a key that occurs three or more times from being noted again: for a,
    // a, a only k = 1 adds a path.
    if (keys[k] != keys[k - 1] || (k >= 2 && keys[k] == keys[k - 2])) continue;
    KeyPath at = path_;
    at.emplace_back(keys[k]);
    repeats_->push_back(std::move(at));
  }
}

// Stores the index as eight bytes, lowest first, so 258 becomes 2, 1 and six zeros. `read_value`
// makes binary values in no other way, so a marker can't be confused with something written in the
// text.
Json set_aside_value(size_t index) {
  std::vector<std::uint8_t> bytes(8);
  for (size_t k = 0; k < 8; ++k) bytes[k] = static_cast<std::uint8_t>(uint64_t{index} >> (8 * k));
  return Json::binary(std::move(bytes), kSetAsideSubtype);
}

// Reverses `set_aside_value`; a value of another type, subtype or length gives nullopt.
std::optional<size_t> set_aside_index(const Json& value) {
  if (!value.is_binary()) return std::nullopt;
  const auto& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kSetAsideSubtype || bytes.size() != 8) return std::nullopt;
  uint64_t index = 0;
  for (size_t k = 0; k < 8; ++k) index |= uint64_t{bytes[k]} << (8 * k);
  return static_cast<size_t>(index);
}

// Searches depth first and stops at the first marker found.
bool holds_set_aside(const Json& value) {
  if (value.is_binary()) return set_aside_index(value).has_value();
  if (value.is_structured()) {
    for (const Json& member : value)  // an object's values, an array's elements
      if (holds_set_aside(member)) return true;
  }
  return false;
}

// Both settings must be in place before `read_value` starts. Paths are appended as objects close,
// so if parsing throws, `repeats` may already hold some.
Json parse_noting_repeats(std::string_view text, std::vector<KeyPath>& repeats, std::span<const size_t> set_aside) {
  TextReader r(text);
  r.note_repeated_keys(&repeats);
  r.set_aside(set_aside);
  Json v = r.read_value();
  r.finish();
  return v;
}

// Orders members by key and keeps the last of each set of equal keys. For b:1, a:2, b:3 the order
// is 1, 0, 2 and the result a:2, b:3. The sort must be stable, or which of the equal members comes
// last would be arbitrary.
void sort_members(Json::object_t& members) {
  std::vector<size_t> order(members.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return members.data()[a].first < members.data()[b].first; });
  Json::object_t out;
  out.reserve(order.size());
  for (size_t k = 0; k < order.size(); ++k) {
    // Skips a member when the next in order has the same key, so only the final one of a run is
    // moved to `out`.
    if (k + 1 < order.size() && members.data()[order[k]].first == members.data()[order[k + 1]].first) continue;
    out.Container::emplace_back(members.data()[order[k]].first, std::move(members.data()[order[k]].second));
  }
  members.Container::swap(out);
}

}  // namespace mosk::json
