/*
 * Splits the typed text into words, then quotes each one and marks the last as a prefix.
 */
#include "search/match_query.h"

#include <vector>

#include "util/unicode.h"

namespace mosk::search {

std::optional<std::string> build_match_query(std::string_view query) {
  std::vector<std::string_view> words;
  size_t pos = 0, start = 0;
  while (pos < query.size()) {
    const size_t at = pos;
    const char32_t c = next_code_point(query, pos);
    // In a run of separators `at` equals `start`, so no empty word is added.
    if (c == 0 || is_white_space(c)) {
      if (at > start) words.push_back(query.substr(start, at - start));
      start = pos;
    }
  }
  if (query.size() > start) words.push_back(query.substr(start));
  if (words.empty()) return std::nullopt;
  std::string expr;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) expr += ' ';
    expr += '"';
    for (char ch : words[i]) {
      // The word 5" comes out as "5""".
      if (ch == '"') expr += '"';
      expr += ch;
    }
    expr += '"';
  }
  expr += '*';
  return expr;
}

}  // namespace mosk::search
