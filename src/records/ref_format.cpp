#include "records/ref_format.h"

#include "error/app_error.h"
#include "util/unicode.h"

namespace mosk::records {

RefFormat default_ref_format() { return RefFormat{true, RefPosition::Before, "", 2}; }

void check_ref_format(const RefFormat& f) {
  if (!f.separator.empty() && f.separator != "-" && f.separator != ".")
    throw AppError::invalid("separator must be none, a dash or a dot");
  if (f.digits < 1 || f.digits > 4) throw AppError::invalid("digits must be between 1 and 4");
}

RefFormat load_ref_format(const std::optional<std::string>& stored) {
  if (!stored) return default_ref_format();
  try {
    RefFormat f = json::read_text<RefFormat>(*stored);
    check_ref_format(f);
    return f;
  } catch (const json::ReadError&) {
  } catch (const AppError&) {
  }
  return default_ref_format();
}

std::string compose_ref_code(const RefFormat& f, std::string_view prefix, int64_t number) {
  // Zeros go after a sign, which counts toward the width.
  std::string digits = std::to_string(number);
  size_t sign = number < 0 ? 1 : 0;
  if (digits.size() < f.digits) digits.insert(sign, f.digits - digits.size(), '0');
  if (!f.room_code || prefix.empty()) return digits;
  if (f.position == RefPosition::Before) return std::string(prefix) + f.separator + digits;
  return digits + f.separator + std::string(prefix);
}

std::string preview_ref_code(const RefFormat& f, std::string_view room_code, int64_t number) {
  // A typed room code counts even when it is empty, so the preview shows on
  // which side of the number the separator stands.
  const std::string prefix = to_upper(trim(room_code));
  if (!f.room_code || !prefix.empty()) return compose_ref_code(f, prefix, number);
  const std::string digits = compose_ref_code(f, prefix, number);
  return f.position == RefPosition::Before ? f.separator + digits : digits + f.separator;
}

}  // namespace mosk::records
