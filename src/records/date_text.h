#pragma once
// A calendar date as a record value: the JSON string "YYYY-MM-DD".
#include "json/record.h"
#include "util/time.h"

namespace mosk::json {

template <>
struct ToText<Date> {
  static void write(Writer& w, const Date& d) { w.string_value(format_date(d)); }
};

}  // namespace mosk::json
