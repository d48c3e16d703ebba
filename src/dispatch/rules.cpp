#include "dispatch/rules.h"

#include <unordered_set>

#include "error/app_error.h"
#include "util/unicode.h"

namespace mosk::rules {

bool is_blank(std::string_view text) { return trim(text).empty(); }

std::string require_name(std::string_view text, std::string_view message) {
  std::string_view trimmed = trim(text);
  if (trimmed.empty()) throw AppError::invalid(std::string(message));
  return std::string(trimmed);
}

void check_id_set(const std::vector<std::string>& live, const std::vector<std::string>& requested,
                  const std::function<std::string(size_t, size_t)>& message) {
  std::unordered_set<std::string_view> have(live.begin(), live.end());
  std::unordered_set<std::string_view> want(requested.begin(), requested.end());
  bool same = have.size() == want.size();
  for (auto it = want.begin(); same && it != want.end(); ++it) same = have.contains(*it);
  if (!same) throw AppError::invalid(message(have.size(), want.size()));
}

void check_id_set(std::string_view command, const std::vector<std::string>& live,
                  const std::vector<std::string>& requested) {
  check_id_set(live, requested, [&](size_t n, size_t m) {
    return std::string(command) + ": id set mismatch (actual: " + std::to_string(n) + " ids, requested: " +
           std::to_string(m) + " ids)";
  });
}

}  // namespace mosk::rules
