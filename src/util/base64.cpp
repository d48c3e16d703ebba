/*
 * Converts between bytes and base64 text, refusing anything but the canonical form when decoding.
 * Encoding goes through base64_append. Decoding runs base64_decode_groups over all groups but the
 * last, then handles padding and spare bits separately; the URL-safe form is rewritten to the
 * standard one and takes the same path. base64_fault repeats the decode and looks for the reason
 * only when it fails.
 */
#include "util/base64.h"

#include <cstdint>

#include "util/big_buffer.h"

namespace mosk {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each byte's value in the alphabet, -1 outside it.
struct SextetTable {
  int8_t value[256] = {};
  constexpr SextetTable() {
    // All 256 entries start at -1, as 0 is a real value, that of "A".
    for (int i = 0; i < 256; ++i) value[i] = -1;
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
};
constexpr SextetTable kSextets;

// The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
int sextet(char c) { return kSextets.value[static_cast<unsigned char>(c)]; }
}  // namespace

int base64_sextet(char c) { return sextet(c); }

size_t base64_decode_groups(std::string_view in, char* out) {
  const size_t n = in.size() / 4 * 4;
  size_t i = 0;
  for (; i < n; i += 4) {
    const int a = sextet(in[i]), b = sextet(in[i + 1]), c = sextet(in[i + 2]), d = sextet(in[i + 3]);
    // -1 has all its bits set, so the combined value is negative as soon as one character is
    // outside the alphabet. Nothing is written for that group.
    if ((a | b | c | d) < 0) break;
    // "TWFu" has the values 19, 22, 5 and 46, which join to 0x4D616E, the bytes of "Man".
    const uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
    *out++ = static_cast<char>(v >> 16);
    *out++ = static_cast<char>(v >> 8);
    *out++ = static_cast<char>(v);
  }
  return i;
}

std::string base64_encode(std::string_view in) {
  std::string out;
  base64_append(out, in);
  return out;
}

void base64_append(std::string& out, std::string_view in) {
  size_t at = out.size();
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.resize(at + (in.size() + 2) / 3 * 4);
  advise_huge_pages(out.data() + at, out.size() - at);
  char* o = out.data() + at;
  size_t i = 0;
  auto b = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
  for (; i + 3 <= in.size(); i += 3) {
    uint32_t v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  size_t rest = in.size() - i;
  if (rest == 1) {
    // One byte fills two characters, with four zero bits added: "M" (0x4D) gives 19 and 16, so
    // "TQ==".
    uint32_t v = b(i) << 16;
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = '=';
    *o++ = '=';
  } else if (rest == 2) {
    uint32_t v = (b(i) << 16) | (b(i + 1) << 8);
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = '=';
  }
}

std::optional<std::string> base64_decode(std::string_view in) {
  if (in.size() % 4 != 0) return std::nullopt;
  std::string out;
  if (in.empty()) return out;
  // Every group but the last in one run; the last may be padded.
  const size_t last = in.size() - 4;
  // Sized as if there were no padding; cut to the real length at the end.
  out.resize(in.size() / 4 * 3);
  if (base64_decode_groups(in.substr(0, last), out.data()) != last) return std::nullopt;
  size_t at = last / 4 * 3;
  int pad = 0;
  // Only a closing "=" counts as padding. One elsewhere in the group reaches sextet, gets -1 and
  // is refused.
  if (in[last + 3] == '=') pad = in[last + 2] == '=' ? 2 : 1;
  int v[4] = {};
  for (int k = 0; k < 4 - pad; ++k) {
    v[k] = sextet(in[last + k]);
    if (v[k] < 0) return std::nullopt;
  }
  // Otherwise several texts would decode to the same bytes: "TQ==" is "M", and "TR==" differs only
  // in a spare bit, so it is refused.
  if (pad == 2 && (v[1] & 0x0F)) return std::nullopt;  // spare bits must be zero
  if (pad == 1 && (v[2] & 0x03)) return std::nullopt;
  out[at++] = static_cast<char>((v[0] << 2) | (v[1] >> 4));
  if (pad < 2) out[at++] = static_cast<char>(((v[1] & 0x0F) << 4) | (v[2] >> 2));
  if (pad < 1) out[at++] = static_cast<char>(((v[2] & 0x03) << 6) | v[3]);
  out.resize(at);
  return out;
}

std::optional<std::string> base64url_decode(std::string_view in) {
  std::string standard;
  standard.reserve(in.size() + 3);
  for (char c : in) {
    // These must be caught before the mapping, or the standard alphabet and padded text would pass
    // as well.
    if (c == '=' || c == '+' || c == '/') return std::nullopt;
    standard += c == '-' ? '+' : c == '_' ? '/' : c;
  }
  while (standard.size() % 4 != 0) standard += '=';
  return base64_decode(standard);
}

std::string base64_fault(std::string_view in) {
  if (base64_decode(in)) return {};
  // Marks where valid padding starts, so the scan skips it. With a wrong length no "=" is excused:
  // "TQ=" reports byte 0x3d at offset 2.
  size_t pad_from = in.size();
  if (in.size() % 4 == 0 && !in.empty() && in.back() == '=')
    pad_from = in.size() - (in.size() >= 2 && in[in.size() - 2] == '=' ? 2 : 1);
  for (size_t i = 0; i < in.size(); ++i) {
    if (i >= pad_from || sextet(in[i]) >= 0) continue;
    static const char kHex[] = "0123456789abcdef";
    unsigned char c = static_cast<unsigned char>(in[i]);
    return std::string("invalid byte 0x") + kHex[c >> 4] + kHex[c & 15] + " at offset " + std::to_string(i);
  }
  if (in.size() % 4 != 0) return "invalid length " + std::to_string(in.size()) + " (not a multiple of 4)";
  // With bytes and length in order, spare bits are the one reason left for base64_decode to
  // refuse.
  return "invalid last symbol: unused bits are not zero";
}

}  // namespace mosk
