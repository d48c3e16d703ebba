#pragma once
// The fixture of the schedule command tests.
#include <string>
#include <string_view>

#include "support/harness.h"

namespace mosk::testing {

class ScheduleTest : public HarnessTest {
 protected:
  // A copy of the seeded project, with the clock at `now`.
  void open_at(std::string_view now) {
    open_seeded();
    clock().set(now);
  }
  // The rejection of a refused value.
  static Json invalid(const std::string& message) { return app_error("Invalid", "invalid input: " + message); }
};

}  // namespace mosk::testing
