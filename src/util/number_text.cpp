#include "util/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace mosk {

ShortestDigits shortest_digits(double v) {
  ShortestDigits out;
  out.negative = std::signbit(v);
  double a = std::fabs(v);
  if (a == 0) {
    out.digits.assign(1, '0');
    out.exponent = 1;
    return out;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  size_t e = s.find('e');
  std::string mant(s.substr(0, e));
  int exp10 = std::atoi(std::string(s.substr(e + 1)).c_str());
  for (char c : mant)
    if (c != '.') out.digits += c;
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  out.exponent = exp10 + 1;
  return out;
}

namespace {

// digits d1d2... with value 0.d1d2... * 10^exponent, written positionally.
std::string positional(const ShortestDigits& sd, bool keep_decimal) {
  std::string out;
  if (sd.negative) out += '-';
  const std::string& d = sd.digits;
  int e = sd.exponent;
  if (e <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-e), '0');
    out += d;
  } else if (static_cast<size_t>(e) >= d.size()) {
    out += d;
    out.append(static_cast<size_t>(e) - d.size(), '0');
    if (keep_decimal) out += ".0";
  } else {
    out += d.substr(0, static_cast<size_t>(e));
    out += '.';
    out += d.substr(static_cast<size_t>(e));
  }
  return out;
}

}  // namespace

std::string format_float_display(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  ShortestDigits sd = shortest_digits(v);
  if (sd.digits == "0") return sd.negative ? "-0" : "0";
  return positional(sd, false);
}

namespace {

// Text into a caller's buffer of kFloatJsonMax bytes, with the appends the
// layout uses (std::string has them too).
struct CharOut {
  char* p;
  void operator+=(char c) { *p++ = c; }
  void operator+=(const char* s) {
    while (*s) *p++ = *s++;
  }
  void append(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) *p++ = s[i];
  }
  void append(const char* s, const char* end) { append(s, static_cast<size_t>(end - s)); }
  void append(size_t n, char c) {
    for (size_t i = 0; i < n; ++i) *p++ = c;
  }
};

// Lays out the output of to_chars(scientific), "d.ddde+XX", by the JSON rule.
template <class Out>
void layout_scientific(Out& out, const char* s, const char* end) {
  if (*s == '-') {
    out += '-';
    ++s;
  }
  const char* e = s;
  while (e < end && *e != 'e') ++e;
  char digits[32];
  size_t n = 0;
  for (const char* p = s; p < e; ++p)
    if (*p != '.') digits[n++] = *p;
  while (n > 1 && digits[n - 1] == '0') --n;
  int lead = 0;
  {
    const char* p = e + 1;
    bool neg = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    for (; p < end; ++p) lead = lead * 10 + (*p - '0');
    if (neg) lead = -lead;
  }
  if (n == 1 && digits[0] == '0') {
    out += "0.0";
    return;
  }
  if (lead >= -5 && lead < 16) {
    if (lead < 0) {
      out += "0.";
      out.append(static_cast<size_t>(-lead - 1), '0');
      out.append(digits, n);
    } else if (static_cast<size_t>(lead) + 1 >= n) {
      out.append(digits, n);
      out.append(static_cast<size_t>(lead) + 1 - n, '0');
      out += ".0";
    } else {
      out.append(digits, static_cast<size_t>(lead) + 1);
      out += '.';
      out.append(digits + lead + 1, n - static_cast<size_t>(lead) - 1);
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits + 1, n - 1);
  }
  out += 'e';
  out += lead < 0 ? '-' : '+';
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, lead < 0 ? -lead : lead);
  out.append(buf, r.ptr);
}

// Shortest round-trip digits of the value's own type, in the JSON layout.
template <class Out, class F>
void append_shortest_json(Out& out, F v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  layout_scientific(out, buf, r.ptr);
}

}  // namespace

namespace {

// A whole double well inside the exactly held integers (not -0) has its
// integer's digits as its shortest text: written positionally with ".0", the
// layout the digit search gives it, without the search. Null for any other.
char* write_whole_double(char* out, double v) {
  if (!(v > -1e15 && v < 1e15) || v != static_cast<double>(static_cast<int64_t>(v)) || (v == 0 && std::signbit(v)))
    return nullptr;
  char* end = std::to_chars(out, out + kFloatJsonMax, static_cast<int64_t>(v)).ptr;
  *end++ = '.';
  *end++ = '0';
  return end;
}

}  // namespace

char* write_float_json(char* out, double v) {
  if (char* end = write_whole_double(out, v)) return end;
  CharOut o{out};
  append_shortest_json(o, v);
  return o.p;
}

char* write_float32_json(char* out, float v) {
  CharOut o{out};
  append_shortest_json(o, v);
  return o.p;
}

void append_float_json(std::string& out, double v) {
  char buf[kFloatJsonMax];
  out.append(buf, write_float_json(buf, v));
}

void append_float32_json(std::string& out, float v) { append_shortest_json(out, v); }

std::string format_float_json(double v) {
  std::string out;
  append_float_json(out, v);
  return out;
}

double clean_float_14(double v) {
  if (!std::isfinite(v)) return v;
  // From 128 up a double's neighbours are at least 2^-46 (1.4e-14) away,
  // more than twice what rounding to 14 places moves it (0.5e-14), so the
  // double nearest the rounded text is the value itself.
  if (std::fabs(v) >= 128) return v;
  // to_chars rounds exactly as printf("%.14f") does and from_chars reads as
  // strtod does (trailing zeros change nothing read back), without printf's
  // cost: this runs for every priced line of a listing.
  char buf[512];  // the largest double has 309 digits before the point
  const char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 14).ptr;
  double out = 0;
  std::from_chars(buf, end, out);
  return out;
}

double round_money(double v, int places) {
  if (!std::isfinite(v)) return v;
  double scale = std::pow(10.0, places);
  double r = std::round(clean_float_14(std::fabs(v) * scale)) / scale;
  return std::copysign(r, v);
}

std::optional<int64_t> checked_add(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}
std::optional<int64_t> checked_sub(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
  return r;
}
std::optional<int64_t> checked_mul(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

std::string megabytes_text(uint64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", double(bytes) / 1'048'576.0);
  return buf;
}

}  // namespace mosk
