#pragma once
// The fixture of the alternative tests: a seeded project (one room-less
// scheme, active; one presentation, active, mapping no room; one version,
// active) and the error shapes the commands answer with.
#include <string>

#include "support/alternatives_builders.h"
#include "support/harness.h"
#include "support/products_builders.h"

namespace mosk::testing {

inline Json invalid_input(const std::string& text) { return app_error("Invalid", "invalid input: " + text); }

class AlternativesTest : public HarnessTest {
 protected:
  void SetUp() override {
    open_seeded();
    presentation = *meta("active_presentation_id");
    scheme = *meta("active_scheme_id");
    version = *meta("active_version_id");
  }
  // The summary of one product from alternatives_summaries.
  Json summary_of(const std::string& product_id) {
    for (const Json& s : ok("alternatives_summaries"))
      if (s["product_id"] == product_id) return s;
    return nullptr;
  }
  std::string presentation, scheme, version;
};

}  // namespace mosk::testing
