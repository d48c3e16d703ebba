#pragma once
// The values object of custom fields as stored in one row: a JSON object
// keyed by field definition id, written compact with the members of every
// object (nested ones too) in ascending byte order of their keys.
#include <string>
#include <string_view>

#include "json/value.h"

namespace mosk::field_defs {

// `text` read as JSON, whatever it holds; AppError Invalid
// "TABLE.COLUMN for ROW is not valid JSON: <reader's message>" otherwise.
Json read_stored_json(std::string_view text, std::string_view table, std::string_view column,
                      std::string_view row_id);
// As read_stored_json, and the value must be an object (the same message,
// naming what was found, when it is not).
Json read_values_object(std::string_view text, std::string_view table, std::string_view column,
                        std::string_view row_id);
// The stored text of a values object: keys sorted, compact.
std::string values_text(Json values);

}  // namespace mosk::field_defs
