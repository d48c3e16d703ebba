#pragma once
// Plan pins as a take-off: per product, the summed count of its live pins on
// the plans of the active version, standing in for a missing count demand.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "db/sqlite.h"

namespace mosk::products {

// Empty when no version is active.
std::unordered_map<std::string, int64_t> active_version_pins(db::Connection& conn);

}  // namespace mosk::products
