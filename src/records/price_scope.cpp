/*
 * Names a price edit scope for logs; any value but ThisProject reads as Everywhere.
 */
#include "records/price_scope.h"

namespace mosk::records {

std::string_view log_name(PriceEditScope scope) {
  return scope == PriceEditScope::ThisProject ? "ThisProject" : "Everywhere";
}

}  // namespace mosk::records
