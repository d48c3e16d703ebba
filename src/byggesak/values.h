#pragma once
// Small rules the permit commands share: closed sets of allowed values (the
// order is the order refusal messages list them in), optional texts that
// become null when blank, and change-log values of optional texts.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/write.h"
#include "util/ascii.h"

namespace mosk::byggesak {

// Exact, case-sensitive membership; nothing is trimmed.
bool in_set(std::span<const std::string_view> set, std::string_view value);
// The set's values joined by ", ".
std::string joined(std::span<const std::string_view> set);
// AppError Invalid `prefix` + the joined set unless `value` is in the set.
void require_in_set(std::span<const std::string_view> set, std::string_view value, std::string_view prefix);

// None stays none; a text is trimmed (Unicode White_Space) and becomes none
// when nothing is left.
std::optional<std::string> trimmed_or_null(const std::optional<std::string>& text);

// Renumbers rows of `table` (the caller's constant) 1, 2, 3 ... in the
// order given, which must name exactly the `live` ids (AppError Invalid
// "COMMAND: id set mismatch ..." otherwise); one change row "*" "reorder"
// with the ids as sent.
void renumber(dispatch::Write& w, std::string_view table, std::string_view command,
              const std::vector<std::string>& live, const std::vector<std::string>& ordered);

// A change-log value: the text as a JSON string literal, or null.
std::string json_text_or_null(const std::optional<std::string>& text);

}  // namespace mosk::byggesak
