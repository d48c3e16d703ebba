#pragma once
// The in-memory JSON value of the whole program. Objects keep their members in
// insertion order, so a reply built field by field is written in that order;
// the reader from text stores a parsed object's members sorted by key (a key
// given twice kept twice), the order a free JSON value is written back in.
#include <nlohmann/json.hpp>

namespace mosk {
using Json = nlohmann::ordered_json;
}  // namespace mosk
