#include "json/writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "json/text_reader.h"
#include "util/number_text.h"
#include "util/unicode.h"

namespace mosk::json {

namespace {

struct EscapeTable {
  // 0: as is; otherwise the letter of a short escape, or 'u' for \u00XX.
  char esc[256] = {};
  // Set where a plain copy of the text stops: an escape or a byte of a
  // multi-byte sequence (which must be checked).
  bool plain_stop[256] = {};
  constexpr EscapeTable() {
    for (int i = 0x80; i < 0x100; ++i) plain_stop[i] = true;
    for (int i = 0; i < 0x20; ++i) esc[i] = 'u';
    esc[0x08] = 'b';
    esc[0x09] = 't';
    esc[0x0A] = 'n';
    esc[0x0C] = 'f';
    esc[0x0D] = 'r';
    esc[static_cast<unsigned char>('"')] = '"';
    esc[static_cast<unsigned char>('\\')] = '\\';
    for (int i = 0; i < 0x80; ++i) plain_stop[i] = esc[i] != 0;
  }
};
constexpr EscapeTable kEscape;

}  // namespace

Json* Writer::put(Json v) {
  if (stack_.empty()) {
    root_ = std::move(v);
    return &root_;
  }
  Json& top = *stack_.back();
  if (top.is_object()) {
    // Records write each key once, so no look-up is needed.
    auto& members = top.get_ref<Json::object_t&>();
    members.emplace_back(key_, std::move(v));
    return &members.back().second;
  }
  auto& elements = top.get_ref<Json::array_t&>();
  elements.push_back(std::move(v));
  return &elements.back();
}

void Writer::int_value(int64_t v) {
  if (tree_) {
    // Read back from text, a value that is not negative is unsigned.
    if (v >= 0) put(static_cast<uint64_t>(v));
    else put(v);
    return;
  }
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  append(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

void Writer::uint_value(uint64_t v) {
  if (tree_) {
    put(v);
    return;
  }
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  append(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

void Writer::float_value(double v) {
  if (tree_) {
    if (std::isfinite(v)) put(v);
    else put(nullptr);
    return;
  }
  char buf[kFloatJsonMax];
  append(std::string_view(buf, static_cast<size_t>(write_float_json(buf, v) - buf)));
}

void Writer::float32_value(float v) {
  if (tree_) {
    // The double that the float's shortest text reads back as.
    std::string text;
    append_float32_json(text, v);
    if (!std::isfinite(v)) put(nullptr);
    else put(std::strtod(text.c_str(), nullptr));
    return;
  }
  char buf[kFloatJsonMax];
  append(std::string_view(buf, static_cast<size_t>(write_float32_json(buf, v) - buf)));
}

void Writer::string_value(std::string_view text) {
  if (tree_) {
    if (is_valid_utf8(text)) {
      put(std::string(text));
    } else {
      std::string clean;
      size_t pos = 0;
      while (pos < text.size()) append_utf8(clean, next_code_point(text, pos));
      put(std::move(clean));
    }
    return;
  }
  // Most text needs no escape and is ASCII: it goes out in one copy.
  const char* plain = text.data();
  const char* const stop = plain + text.size();
  while (plain < stop && !kEscape.plain_stop[static_cast<unsigned char>(*plain)]) ++plain;
  if (plain == stop) {
    room(text.size() + 2);
    uint8_t* out = out_.data() + used_;
    out[0] = '"';
    std::memcpy(out + 1, text.data(), text.size());
    out[text.size() + 1] = '"';
    used_ += text.size() + 2;
    return;
  }
  unsigned high = 0;
  for (char c : text) high |= static_cast<unsigned char>(c);
  if ((high & 0x80) && !is_valid_utf8(text)) {
    // Bytes that are not UTF-8 would make text that no reader accepts; they
    // are written as U+FFFD, as a lossy conversion does.
    std::string clean;
    size_t pos = 0;
    while (pos < text.size()) append_utf8(clean, next_code_point(text, pos));
    string_value(clean);
    return;
  }
  append('"');
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* run = p;
    while (p < end && !kEscape.esc[static_cast<unsigned char>(*p)]) ++p;
    append(std::string_view(run, static_cast<size_t>(p - run)));
    if (p == end) break;
    unsigned char c = static_cast<unsigned char>(*p++);
    char e = kEscape.esc[c];
    append('\\');
    if (e == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      const char hex[] = {'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      append(std::string_view(hex, sizeof hex));
    } else {
      append(e);
    }
  }
  append('"');
}

std::string Writer::compact_key_text(std::string_view k) {
  Writer w;
  w.string_value(k);
  w.append(':');
  return w.take();
}

void Writer::json_value(const Json& v) {
  if (tree_) {
    put(v);
    return;
  }
  switch (v.type()) {
    case Json::value_t::boolean: bool_value(v.get<bool>()); return;
    case Json::value_t::number_unsigned: uint_value(v.get<uint64_t>()); return;
    case Json::value_t::number_integer: int_value(v.get<int64_t>()); return;
    case Json::value_t::number_float: float_value(v.get<double>()); return;
    case Json::value_t::string: string_value(v.get_ref<const std::string&>()); return;
    case Json::value_t::array:
      begin_array();
      for (const auto& e : v.get_ref<const Json::array_t&>()) {
        element();
        json_value(e);
      }
      end_array();
      return;
    case Json::value_t::object:
      begin_object();
      for (const auto& [k, e] : v.get_ref<const Json::object_t&>()) {
        key(k);
        json_value(e);
      }
      end_object();
      return;
    default: null_value(); return;
  }
}

std::string write_json(const Json& v, Layout layout) {
  Writer w(layout);
  w.json_value(v);
  return w.take();
}

void sort_keys(Json& v) {
  if (v.is_array()) {
    for (auto& e : v) sort_keys(e);
  } else if (v.is_object()) {
    auto& members = v.get_ref<Json::object_t&>();
    for (auto& m : members) sort_keys(m.second);
    sort_members(members);
  }
}

}  // namespace mosk::json
