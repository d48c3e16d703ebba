/*
 * Appends a new information dictionary to a finished PDF and leaves the existing bytes alone.
 * append_info_update works backwards from the last "startxref" to the trailer before it, takes the
 * object count, root and id from there, and then writes one object, a one-entry cross-reference
 * section and a new trailer. The small readers above it share one convention: they take a byte
 * range and an offset, and return none when the text does not fit, which for a required part ends
 * the update.
 */
#include "print_preview/pdf_info.h"

#include <limits>

#include "util/unicode.h"
#include "util/unsigned_text.h"

namespace mosk::pdf_info {

namespace {

bool is_white(char c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

size_t skip_white(std::string_view bytes, size_t pos) {
  while (pos < bytes.size() && is_white(bytes[pos])) ++pos;
  return pos;
}

// The position after the ")" that balances the "(" at `pos`, or none.
std::optional<size_t> literal_string_end(std::string_view bytes, size_t pos) {
  int depth = 0;
  for (size_t i = pos; i < bytes.size(); ++i) {
    const char c = bytes[i];
    // An escaped character is stepped over, so its parenthesis does not count: in "(a\)b)" the
    // string ends at 6, not at 4.
    if (c == '\\') {
      ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::nullopt;
}

// Ten digits, zero-padded: the offset field of a cross-reference entry.
std::string ten_digits(uint64_t value) {
  // Takes at most ten digits; a longer number would make the unsigned subtraction wrap. The caller
  // checks against kMaxXrefOffset first. 1234 becomes "0000001234".
  std::string digits = std::to_string(value);
  return std::string(10 - digits.size(), '0') + digits;
}

constexpr uint64_t kMaxXrefOffset = 9'999'999'999;

}  // namespace

// Returning the end position lets calls be chained: on "12 0 R" the first gives 12 and position 2,
// and a second from there gives 0 and position 4.
std::optional<std::pair<uint64_t, size_t>> read_uint(std::string_view bytes, size_t pos) {
  pos = skip_white(bytes, pos);
  const size_t start = pos;
  while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9') ++pos;
  // None for no digits and for a number beyond 64 bits.
  const auto value = parse_decimal_u64(bytes.substr(start, pos - start));
  if (!value) return std::nullopt;
  return std::pair(*value, pos);
}

// The check on the next character keeps a longer name from matching: looking for "/ID" in "/IDTree
// 5 0 R /ID [" passes over the first hit because a "T" follows.
std::optional<size_t> find_key(std::string_view bytes, std::string_view key) {
  for (size_t at = bytes.find(key); at != std::string_view::npos; at = bytes.find(key, at + 1)) {
    const size_t after = at + key.size();
    if (after == bytes.size() || !is_alnum(bytes[after])) return after;
  }
  return std::nullopt;
}

// Depth becomes 1 at the opening "<<", and the ">>" met at depth 1 closes it. For "<</A<</B 1>>>>"
// from 0, the ">>" at 10 closes the inner dictionary and the one at 12 ends the search, giving 2
// and 12.
std::optional<std::pair<size_t, size_t>> find_dict_end(std::string_view bytes, size_t start) {
  int depth = 0;
  size_t i = start;
  while (i < bytes.size()) {
    const char c = bytes[i];
    const bool pair = i + 1 < bytes.size() && bytes[i + 1] == c;
    if (c == '<' && pair) {
      ++depth;
      i += 2;
    } else if (c == '>' && pair) {
      if (depth == 1) return std::pair(start + 2, i);
      --depth;
      i += 2;
    } else if (c == '>') {
      ++i;
    } else if (c == '<') {
      // A single "<" opens a hex string, which is skipped along with its own ">". Otherwise in
      // "<</A <41>>>" that ">" would be paired with the next one and the end found a byte early.
      const size_t close = bytes.find('>', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      i = close + 1;
    } else if (c == '(') {
      auto end = literal_string_end(bytes, i);
      if (!end) return std::nullopt;
      i = *end;
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> find_object_dict(std::string_view bytes, uint64_t number, uint64_t generation) {
  const std::string header = std::to_string(number) + " " + std::to_string(generation) + " obj";
  // Searches from the end because an updated PDF can hold several copies of an object, and the
  // last one counts.
  size_t at = bytes.rfind(header);
  // "2 0 obj" is also the tail of "12 0 obj", so a hit needs white space or the start of the bytes
  // before it.
  while (at != std::string_view::npos && at != 0 && !is_white(bytes[at - 1]))
    at = at == 0 ? std::string_view::npos : bytes.rfind(header, at - 1);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t open = bytes.find("<<", at);
  if (open == std::string_view::npos) return std::nullopt;
  auto content = find_dict_end(bytes, open);
  if (!content) return std::nullopt;
  return bytes.substr(content->first, content->second - content->first);
}

std::optional<std::string_view> read_string_value(std::string_view bytes, size_t pos) {
  pos = skip_white(bytes, pos);
  if (pos >= bytes.size()) return std::nullopt;
  if (bytes[pos] == '(') {
    auto end = literal_string_end(bytes, pos);
    if (!end) return std::nullopt;
    return bytes.substr(pos, *end - pos);
  }
  // A doubled "<" starts a dictionary, which is not a string value.
  if (bytes[pos] == '<' && (pos + 1 >= bytes.size() || bytes[pos + 1] != '<')) {
    const size_t close = bytes.find('>', pos + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return bytes.substr(pos, close + 1 - pos);
  }
  return std::nullopt;
}

std::optional<std::string_view> read_array(std::string_view bytes, size_t pos) {
  pos = skip_white(bytes, pos);
  if (pos >= bytes.size() || bytes[pos] != '[') return std::nullopt;
  const size_t close = bytes.find(']', pos);
  if (close == std::string_view::npos) return std::nullopt;
  return bytes.substr(pos, close + 1 - pos);
}

std::string utf16_hex_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "<FEFF";
  auto unit = [&](uint32_t u) {
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(u >> shift) & 0xF];
  };
  size_t pos = 0;
  while (pos < text.size()) {
    const uint32_t c = next_code_point(text, pos);
    // Code points above U+FFFF take two units: U+1F600 less 0x10000 is 0xF600, whose upper part
    // 0x3D gives D83D and whose lower ten bits 0x200 give DE00.
    if (c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  out += '>';
  return out;
}

std::optional<std::string> append_info_update(std::string_view pdf, const PdfInfoFields& fields) {
  // Nine is the length of "startxref". The check also means pdf.back() further down has a byte to
  // read.
  if (pdf.size() < 9) return std::nullopt;
  const size_t startxref = pdf.rfind("startxref");
  if (startxref == std::string_view::npos) return std::nullopt;
  const auto prev = read_uint(pdf, startxref + 9);
  if (!prev) return std::nullopt;

  const size_t trailer = pdf.substr(0, startxref).rfind("trailer");
  if (trailer == std::string_view::npos) return std::nullopt;
  const size_t open = pdf.find("<<", trailer);
  if (open == std::string_view::npos) return std::nullopt;
  const auto dict = find_dict_end(pdf, open);
  // The dictionary has to close before "startxref"; one that runs past it does not belong to this
  // trailer.
  if (!dict || dict->second > startxref) return std::nullopt;
  const std::string_view content = pdf.substr(dict->first, dict->second - dict->first);

  const auto size_key = find_key(content, "/Size");
  if (!size_key) return std::nullopt;
  const auto size = read_uint(content, *size_key);
  // The next free object number must leave room for the new trailer's /Size.
  if (!size || size->first == std::numeric_limits<uint64_t>::max()) return std::nullopt;
  // /Size is one above the highest object number in use, so it serves as the number of the new
  // object.
  const uint64_t n = size->first;

  const auto root_key = find_key(content, "/Root");
  if (!root_key) return std::nullopt;
  const auto root_number = read_uint(content, *root_key);
  if (!root_number) return std::nullopt;
  const auto root_generation = read_uint(content, root_number->second);
  if (!root_generation) return std::nullopt;
  const size_t r = skip_white(content, root_generation->second);
  if (r >= content.size() || content[r] != 'R') return std::nullopt;

  // Optional, unlike /Size and /Root: without it the new trailer simply has no /ID.
  std::optional<std::string_view> id;
  if (auto id_key = find_key(content, "/ID")) id = read_array(content, *id_key);

  // The new dictionary replaces the old one entirely, so these two values are copied over with
  // their delimiters. One that is absent or not a direct string is left out.
  std::string kept;
  if (auto info_key = find_key(content, "/Info")) {
    const auto number = read_uint(content, *info_key);
    const auto generation = number ? read_uint(content, number->second) : std::nullopt;
    const auto old = generation ? find_object_dict(pdf, number->first, generation->first) : std::nullopt;
    if (old) {
      for (std::string_view key : {std::string_view("/Producer"), std::string_view("/CreationDate")}) {
        const auto at = find_key(*old, key);
        const auto value = at ? read_string_value(*old, *at) : std::nullopt;
        if (value) kept.append(key).append(" ").append(*value).append(" ");
      }
    }
  }

  // The object must start on a line of its own, and an added line feed shifts it: a 1000-byte
  // input without one puts the object at 1001.
  const bool add_line_feed = pdf.back() != '\n';
  const uint64_t object_offset = pdf.size() + (add_line_feed ? 1 : 0);
  // A classic cross-reference entry holds ten digits of offset.
  if (object_offset > kMaxXrefOffset) return std::nullopt;

  const std::string object = std::to_string(n) + " 0 obj\n<< " + kept + "/Title " + utf16_hex_string(fields.title) +
                             " /Creator " + utf16_hex_string(fields.creator) + " /Keywords " +
                             utf16_hex_string(fields.keywords) + " >>\nendobj\n";
  // Offsets are computed before the output is put together, so the order below (input, line feed,
  // object, tail) must stay as it is.
  const uint64_t xref_offset = object_offset + object.size();
  std::string tail = "xref\n" + std::to_string(n) + " 1\n" + ten_digits(object_offset) + " 00000 n \n";
  // With n at 12, the section above covers object 12 alone and /Size becomes 13. /Prev leads
  // readers to the older section for the other objects.
  tail += "trailer\n<< /Size " + std::to_string(n + 1) + " /Root " + std::to_string(root_number->first) + " " +
          std::to_string(root_generation->first) + " R /Info " + std::to_string(n) + " 0 R /Prev " +
          std::to_string(prev->first) + " ";
  if (id) tail.append("/ID ").append(*id).append(" ");
  tail += ">>\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF\n";

  std::string out;
  out.reserve(pdf.size() + 1 + object.size() + tail.size());
  out.append(pdf);
  if (add_line_feed) out += '\n';
  out += object;
  out += tail;
  return out;
}

}  // namespace mosk::pdf_info
