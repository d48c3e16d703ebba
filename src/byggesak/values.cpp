#include "byggesak/values.h"

#include "dispatch/write.h"
#include "error/app_error.h"
#include "util/unicode.h"

namespace mosk::byggesak {

bool in_set(std::span<const std::string_view> set, std::string_view value) {
  for (auto v : set)
    if (v == value) return true;
  return false;
}

std::string joined(std::span<const std::string_view> set) {
  std::string out;
  for (auto v : set) {
    if (!out.empty()) out += ", ";
    out += v;
  }
  return out;
}

void require_in_set(std::span<const std::string_view> set, std::string_view value, std::string_view prefix) {
  if (!in_set(set, value)) throw AppError::invalid(std::string(prefix) + joined(set));
}

std::optional<std::string> trimmed_or_null(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::string json_text_or_null(const std::optional<std::string>& text) {
  return text ? dispatch::json_text(*text) : std::string("null");
}

}  // namespace mosk::byggesak
