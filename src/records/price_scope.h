#pragma once
// The scope of a catalog price edit: the argument spells "thisProject" and
// "everywhere", log lines "ThisProject" and "Everywhere".
#include <string_view>

#include "json/record.h"

namespace mosk::records {

namespace json = mosk::json;

enum class PriceEditScope { ThisProject, Everywhere };
inline auto json_enum(json::Tag<PriceEditScope>) {
  return json::enumeration<PriceEditScope>(
      "PriceEditScope", {{PriceEditScope::ThisProject, "thisProject"}, {PriceEditScope::Everywhere, "everywhere"}});
}
std::string_view log_name(PriceEditScope scope);

}  // namespace mosk::records
