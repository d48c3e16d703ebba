/*
 * Parses stored JSON text; only a ReadError becomes an empty object, other exceptions pass
 * through.
 */
#include "records/schedule.h"

#include <algorithm>
#include <tuple>

#include "util/time.h"

namespace mosk::records {

Json stored_json_or_empty(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const json::ReadError&) {
    return Json::object();
  }
}

}  // namespace mosk::records
