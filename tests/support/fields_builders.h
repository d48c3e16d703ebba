#pragma once
// Rows of the custom field area placed with SQL: definitions, memberships
// and stored values, for tests that start from a given state.
#include <optional>
#include <string>

#include "support/project_fixture.h"

namespace mosk::testing {

struct FieldDefSpec {
  std::string key;
  std::string type = "text";
  std::optional<std::string> unit = std::nullopt;
  std::string options = "{}";
  std::string scope = "core";
  std::optional<std::string> id = std::nullopt;  // none: "fd_test_" + key
};
// A live definition at position 1 (label = key); returns its id.
std::string field_def(ProjectBuilder& b, const FieldDefSpec& spec);
// The product carries the definition at `position`.
void product_field(ProjectBuilder& b, const std::string& product_id, const std::string& field_def_id,
                   double position);
// The stored values text of a product / an alternative, as is.
void product_values(ProjectBuilder& b, const std::string& product_id, const std::string& text);
void alternative_values(ProjectBuilder& b, const std::string& alternative_id, const std::string& text);

}  // namespace mosk::testing
