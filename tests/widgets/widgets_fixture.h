#pragma once
// The fixture of the widget tests: a seeded project (one scheme "Default" of
// no room, an active presentation without room mappings, an active design
// version) and a clock set to a time with a fraction of a second.
#include <string>

#include "support/harness.h"
#include "support/widgets_builders.h"

namespace mosk::testing {

class WidgetsTest : public HarnessTest {
 protected:
  static constexpr const char* kNow = "2026-03-04T05:06:07.123456700+00:00";

  void SetUp() override {
    open_seeded();
    clock().set(kNow);
  }
  std::string one(const std::string& sql) { return build().select(sql).at(0).at(0); }
  std::string active_version() { return one("SELECT value FROM meta WHERE key = 'active_version_id'"); }
  std::string default_scheme() { return one("SELECT id FROM schemes WHERE name = 'Default'"); }
  std::string active_presentation() { return one("SELECT value FROM meta WHERE key = 'active_presentation_id'"); }
};

}  // namespace mosk::testing
