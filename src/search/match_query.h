#pragma once
// How both searches read what the user typed: every word a quoted FTS5
// phrase, the last one a prefix, all of them required. Operators typed by the
// user (AND, OR, NOT, NEAR, parentheses, column filters, asterisks) are
// searched as text and can never make a syntax error.
#include <optional>
#include <string>
#include <string_view>

namespace mosk::search {

// The FTS5 match expression of the query, or none when it holds no word.
// Words are split at runs of Unicode white space (U+00A0 and U+3000 too) and
// at U+0000, which FTS5 would take for the end of the expression; a double
// quote inside a word is doubled. "wall pai" gives "wall" "pai"*.
std::optional<std::string> build_match_query(std::string_view query);

}  // namespace mosk::search
