#include "util/base64.h"

#include "util/big_buffer.h"
#include "util/unicode.h"

namespace mosk {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string base64_encode(std::string_view in) {
  std::string out;
  base64_append(out, in);
  return out;
}

void base64_append(std::string& out, std::string_view in) {
  size_t at = out.size();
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
  out.reserve(in.size() / 4 * 3);
  for (size_t i = 0; i < in.size(); i += 4) {
    bool last = i + 4 == in.size();
    int pad = 0;
    if (last && in[i + 3] == '=') pad = in[i + 2] == '=' ? 2 : 1;
    int v[4];
    for (int k = 0; k < 4 - pad; ++k) {
      v[k] = sextet(in[i + k]);
      if (v[k] < 0) return std::nullopt;
    }
    if (pad == 2) {
      if (v[1] & 0x0F) return std::nullopt;  // spare bits must be zero
      out += static_cast<char>((v[0] << 2) | (v[1] >> 4));
    } else if (pad == 1) {
      if (v[2] & 0x03) return std::nullopt;
      out += static_cast<char>((v[0] << 2) | (v[1] >> 4));
      out += static_cast<char>(((v[1] & 0x0F) << 4) | (v[2] >> 2));
    } else {
      out += static_cast<char>((v[0] << 2) | (v[1] >> 4));
      out += static_cast<char>(((v[1] & 0x0F) << 4) | (v[2] >> 2));
      out += static_cast<char>(((v[2] & 0x03) << 6) | v[3]);
    }
  }
  return out;
}

std::optional<std::string> base64url_decode(std::string_view in) {
  std::string standard;
  standard.reserve(in.size() + 3);
  for (char c : in) {
    if (c == '=' || c == '+' || c == '/') return std::nullopt;
    standard += c == '-' ? '+' : c == '_' ? '/' : c;
  }
  while (standard.size() % 4 != 0) standard += '=';
  return base64_decode(standard);
}

std::string base64_fault(std::string_view in) {
  if (base64_decode(in)) return {};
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
  return "invalid last symbol: unused bits are not zero";
}

std::optional<DataUrl> parse_data_url(std::string_view text) {
  constexpr std::string_view kPrefix = "data:";
  if (text.size() < kPrefix.size() || to_lower(text.substr(0, kPrefix.size())) != kPrefix) return std::nullopt;
  size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view header = text.substr(kPrefix.size(), comma - kPrefix.size());
  size_t semi = header.find(';');
  std::string_view mime = header.substr(0, semi);
  bool is_base64 = false;
  while (semi != std::string_view::npos) {
    size_t next = header.find(';', semi + 1);
    std::string_view param = header.substr(semi + 1, next == std::string_view::npos ? next : next - semi - 1);
    if (to_lower(param) == "base64") is_base64 = true;
    semi = next;
  }
  if (!is_base64) return std::nullopt;
  auto bytes = base64_decode(text.substr(comma + 1));
  if (!bytes) return std::nullopt;
  return DataUrl{to_lower(trim(mime)), std::move(*bytes)};
}

std::string make_data_url(std::string_view mime, std::string_view bytes) {
  std::string out = "data:";
  out += mime;
  out += ";base64,";
  out += base64_encode(bytes);
  return out;
}

}  // namespace mosk
