/*
 * Builds the JSON texts that commands hand to Write::log as old and new values.
 */
#include "dispatch/write.h"

#include "json/writer.h"

namespace mosk::dispatch {

std::string json_text(std::string_view text) {
  json::Writer w;
  w.string_value(text);
  return w.take();
}

std::string json_text_or_null(const std::optional<std::string>& text) {
  // A present text "null" comes out quoted, so it stays distinct from none.
  return text ? json_text(*text) : std::string("null");
}

std::string compact_json(const Json& value) { return json::write_json(value); }

}  // namespace mosk::dispatch
