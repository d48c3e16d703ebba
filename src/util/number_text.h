#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace mosk {
// Shortest text that reads back to the same double, in fixed notation, as a
// person writes it in a message: 200, 0.5, -0, 0.0000001, 1e21 spelled out.
std::string format_float_display(double v);
// The shortest round-trip digits and decimal exponent of a finite double:
// v = 0.DIGITS * 10^exponent (digits without leading/trailing zeros).
struct ShortestDigits {
  std::string digits;
  int exponent = 0;
  bool negative = false;
};
ShortestDigits shortest_digits(double v);
// printf("%.14f") of v with trailing zeros (and a bare '.') removed, read back:
// the clean-up used before money is rounded, so 0.1 + 0.2 counts as 0.3.
double clean_float_14(double v);
// Rounds half away from zero to `places` decimals: the magnitude is scaled,
// cleaned as above, rounded, scaled back and given the sign of v.
double round_money(double v, int places);
std::optional<int64_t> checked_add(int64_t a, int64_t b);
std::optional<int64_t> checked_sub(int64_t a, int64_t b);
std::optional<int64_t> checked_mul(int64_t a, int64_t b);
// A byte count in MiB with one decimal, for size messages: 52428801 -> "50.0".
std::string megabytes_text(uint64_t bytes);
}  // namespace mosk

namespace mosk {
// The JSON layout of a floating value: shortest round-trip digits; a whole
// value keeps one decimal ("2.0"); positional when the leading digit lies
// between the 10^-5 and 10^15 places, otherwise exponent form with a sign
// ("1e+16", "2.5e-7"). Not-finite values have no JSON form: callers write null.
std::string format_float_json(double v);
// The same layouts appended to a buffer without temporaries; the 32-bit form
// uses the shortest digits that read back as the same 32-bit value. A value
// that is not finite is appended as null.
void append_float_json(std::string& out, double v);
void append_float32_json(std::string& out, float v);
// The same layouts written at `out`, which has room for kFloatJsonMax bytes;
// returns the end of the text.
inline constexpr size_t kFloatJsonMax = 32;
char* write_float_json(char* out, double v);
char* write_float32_json(char* out, float v);
}  // namespace mosk
