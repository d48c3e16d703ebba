#pragma once
// Failure answers that the command tests of several areas compare with,
// written once so that tests compiled together share one definition.
#include <string>

#include "support/harness.h"

namespace mosk::testing {

inline Json invalid(const std::string& text) { return app_error("Invalid", "invalid input: " + text); }
inline const Json kNoRows = app_error("Sqlite", "sqlite error: Query returned no rows");

}  // namespace mosk::testing
