#pragma once
// The in-memory JSON value of the whole program. Objects keep their members in
// insertion order, so a reply built field by field is written in that order;
// the reader from text stores the members of a parsed object sorted by key,
// each key once, which is the order a free JSON value is written back in.
#include <nlohmann/json.hpp>

namespace mosk {
using Json = nlohmann::ordered_json;
}  // namespace mosk
