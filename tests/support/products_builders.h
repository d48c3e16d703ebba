#pragma once
// Rows the product tests place straight into the open project: the parts of
// a product that other areas' commands make (measure rows, pins, chosen
// alternatives, documents, field memberships, scheme items).
#include <optional>
#include <string>

#include "support/project_fixture.h"

namespace mosk::testing {

// Sets one column of a product row (the column is the test's constant).
void set_product(ProjectBuilder& b, const std::string& product_id, const std::string& column, const db::Value& value);
// The alternative chosen for the product in the scheme.
void choose(ProjectBuilder& b, const std::string& scheme_id, const std::string& product_id,
            const std::optional<std::string>& alt_id);
// A live measure row of the product at `position`; returns its id.
std::string measure_row(ProjectBuilder& b, const std::string& product_id, double position, int sign = 1,
                        std::optional<double> length_mm = {}, std::optional<double> height_mm = {},
                        double count = 1);
// A drawing and a live pin of the product on it in `version_id` with `count`; returns the pin's id.
std::string plan_pin(ProjectBuilder& b, const std::string& product_id, const std::string& version_id, int64_t count,
                     bool deleted = false);
// An image row of the alternative (the image made from `bytes`); returns its hash.
std::string alt_image(ProjectBuilder& b, const std::string& alt_id, const std::string& bytes);
// An attachment made from `bytes` and a document row of the alternative; returns its hash.
std::string alt_document(ProjectBuilder& b, const std::string& alt_id, const std::string& bytes);
// A field definition (scope core) and the product's membership; returns the definition's id.
std::string product_field(ProjectBuilder& b, const std::string& product_id, const std::string& key);
// A live scheme item of the product with the alternative; returns its id.
std::string scheme_item(ProjectBuilder& b, const std::string& scheme_id, const std::string& product_id,
                        const std::string& alt_id);

}  // namespace mosk::testing
