#include "schedule/dates.h"

#include "error/app_error.h"

namespace mosk::schedule {

Date require_date(std::string_view text, std::string_view message_prefix) {
  if (auto d = parse_date_strict(text)) return *d;
  throw AppError::invalid(std::string(message_prefix) + std::string(text));
}

std::optional<Date> read_stored_date(std::string_view text) {
  // A continuation byte (10xxxxxx) after the cut means the tenth byte ends
  // inside a character.
  if (text.size() > 10 && (static_cast<unsigned char>(text[10]) & 0xC0) != 0x80) text = text.substr(0, 10);
  return parse_ymd(text);
}

}  // namespace mosk::schedule
