/*
 * Turns the text of a stored values column into JSON and back. The strict reader builds on the
 * lenient one and adds the object check, and both report failure through one helper that names
 * table, column and row.
 */
#include "fields/values_object.h"

#include "dispatch/write.h"
#include "error/app_error.h"
#include "json/convert.h"
#include "json/record.h"
#include "json/writer.h"

namespace mosk::field_defs {

namespace {

[[noreturn]] void not_json(std::string_view table, std::string_view column, std::string_view row_id,
                           const std::string& reason) {
  throw AppError::invalid(std::string(table) + "." + std::string(column) + " for " + std::string(row_id) +
                          " is not valid JSON: " + reason);
}

}  // namespace

Json read_stored_json(std::string_view text, std::string_view table, std::string_view column,
                      std::string_view row_id) {
  try {
    return json::parse(text);
  } catch (const json::ReadError& e) {
    not_json(table, column, row_id, e.what());
  }
}

Json read_values_object(std::string_view text, std::string_view table, std::string_view column,
                        std::string_view row_id) {
  Json value = read_stored_json(text, table, column, row_id);
  if (!value.is_object()) not_json(table, column, row_id, "invalid type: " + json::describe_found(value) + ", expected a map");
  return value;
}

// Takes its argument by value, so the sorting never reorders the caller's object. Callers finished
// with theirs can move it in.
std::string values_text(Json values) {
  json::sort_keys(values);
  return dispatch::compact_json(values);
}

}  // namespace mosk::field_defs
