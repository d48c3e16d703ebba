#pragma once
// One field of an alternative, edited on its own: a closed list of 21
// columns, each with its value rules and refusal texts. The change log keeps
// the stored value before and the value as sent.
#include <string>
#include <string_view>

#include "alternatives/store.h"
#include "dispatch/write.h"
#include "json/value.h"

namespace mosk::alternatives::field_update {

// Checks, stores and logs the value; returns the row after the change. A
// name outside the list is Invalid "field 'F' is not updatable on
// alternatives" before anything is read.
Alternative update_field(dispatch::Write& w, std::string_view id, std::string_view field, const Json& value);

// A trimmed, non-empty address as it is stored: http(s) kept as written, a
// scheme-less host given "https://"; Invalid "not a web address: TEXT" for
// white space inside, another scheme, or no host.
std::string normalize_web_address(std::string_view text);

// True for "unit_price" and "currency": the changes the library mirrors.
bool is_price_field(std::string_view field);

}  // namespace mosk::alternatives::field_update
