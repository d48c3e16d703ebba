/*
 * Reads and writes UTF-8 one code point at a time and builds trimming, validation and prefix
 * cutting on top, with ICU supplying character properties, case mapping and normalisation.
 * next_code_point is the shared decoder: it reports malformed input as U+FFFD and moves on by a
 * single byte, so loops over it still reach the end. The trimming and cutting functions return
 * views into the caller's text, which must outlive them, while case mapping and normalisation
 * build new strings.
 */
#include "util/unicode.h"

#include <cstdint>
#include <cstring>

#include <unicode/ucasemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <stdexcept>

namespace mosk {

// pos must be below s.size(), since the first byte is read unchecked. For "ß" (C3 9F) the lead
// byte gives 3 with one byte to follow, so c becomes 3 * 64 + 31 = 0xDF and pos moves by 2.
char32_t next_code_point(std::string_view s, size_t& pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  size_t need = 0;
  char32_t c = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) need = 1, c = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0) need = 2, c = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0) need = 3, c = b0 & 0x07, min = 0x10000;
  else {
    ++pos;
    return 0xFFFD;
  }
  if (pos + need >= s.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (size_t i = 1; i <= need; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // Refuses overlong forms, values past the Unicode range and surrogates: C0 80 decodes to 0,
  // below the two-byte minimum of 0x80, and so gives U+FFFD.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += need + 1;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_valid_utf8(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    // Runs of ASCII, eight bytes at a time: each is a code point of its own.
    while (pos + 8 <= s.size()) {
      uint64_t eight;
      std::memcpy(&eight, s.data() + pos, 8);
      if (eight & 0x8080808080808080ull) break;
      pos += 8;
    }
    if (pos == s.size()) break;
    if (static_cast<unsigned char>(s[pos]) < 0x80) {  // the short tail of a run
      ++pos;
      continue;
    }
    size_t before = pos;
    char32_t c = next_code_point(s, pos);
    // U+FFFD can also be genuine text: the real character takes three bytes, EF BF BD, while a
    // decoding error moves pos by one.
    if (c == 0xFFFD && !(pos - before == 3 && s.substr(before, 3) == "\xEF\xBF\xBD")) return false;
  }
  return true;
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }
bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool is_numeric(char32_t c) {
  auto cat = u_charType(static_cast<UChar32>(c));
  return cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
}

std::string_view trim_start(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    size_t next = pos;
    if (!is_white_space(next_code_point(s, next))) break;
    pos = next;
  }
  return s.substr(pos);
}

std::string_view trim_end(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t p = start;
    // The decoded character must finish exactly at end. For a space followed by a stray 80 byte,
    // start falls back to the space but p stops one short of end, so nothing is trimmed.
    if (!is_white_space(next_code_point(s, p)) || p != end) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

namespace {

using CaseMapFn = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string map_case(std::string_view s, CaseMapFn fn) {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &err), ucasemap_close);
  if (U_FAILURE(err)) throw std::runtime_error("case mapping unavailable");
  // The 16 spare bytes cover small growth; when they do not, ICU reports the full length needed
  // and the second attempt uses a buffer of that size.
  std::string out(s.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // ICU functions return at once when the error code passed in already holds a failure, so the
    // overflow of the first attempt must be cleared.
    err = U_ZERO_ERROR;
    int32_t n = fn(map.get(), out.data(), static_cast<int32_t>(out.size()), s.data(), static_cast<int32_t>(s.size()),
                   &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(err)) throw std::runtime_error("case mapping failed");
    out.resize(static_cast<size_t>(n));
    return out;
  }
  throw std::runtime_error("case mapping failed");
}

}  // namespace

std::string to_nfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString in = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString out = normalizer->normalize(in, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string result;
  out.toUTF8String(result);
  return result;
}

std::string to_lower(std::string_view s) { return map_case(s, ucasemap_utf8ToLower); }
std::string to_upper(std::string_view s) { return map_case(s, ucasemap_utf8ToUpper); }

size_t char_count(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string_view cut_utf8(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // s[end] is the first byte dropped; while it is a continuation byte the cut would split a
  // character, so end moves back. Cutting "aß" to 2 bytes moves end from 2 to 1 and leaves "a".
  size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

std::string_view take_chars(std::string_view s, size_t max_chars) {
  size_t pos = 0, n = 0;
  while (pos < s.size() && n < max_chars) {
    next_code_point(s, pos);
    ++n;
  }
  return s.substr(0, pos);
}

}  // namespace mosk
