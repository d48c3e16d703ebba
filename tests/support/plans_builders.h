#pragma once
// Plan rows placed with SQL for the plans tests and benchmark: what the
// commands cannot make (a second version, rows deleted at a chosen time, a
// pin waiting to be re-anchored) and bulk rows. Every row carries
// ProjectBuilder::kBuiltAt as created_at and updated_at unless told.
#include <cstdint>
#include <optional>
#include <string>

#include "support/project_fixture.h"

namespace mosk::testing {

// A live design version after the others; returns its id.
std::string plan_version(ProjectBuilder& b, const std::string& name);
// A live drawing of kind "floorplan" at `position`; returns its id.
std::string plan_drawing(ProjectBuilder& b, const std::string& name, double position = 1);

struct PinRow {
  std::string version_id, drawing_id, product_id;
  int64_t page_index = 0;
  int64_t count = 1;
  bool needs_verify = false;
  std::optional<std::string> deleted_at = {};
  std::string created_at = std::string(ProjectBuilder::kBuiltAt);
};
// One pin; returns its id.
std::string plan_pin(ProjectBuilder& b, const PinRow& row);
// `n` live pins "<prefix>pin-0" .. of `row`'s version, drawing and count,
// spread round-robin over the products "<prefix>0" .. "<prefix>(products-1)",
// which are made too; in one transaction.
void plan_pins_bulk(ProjectBuilder& b, const PinRow& row, int64_t n, int64_t products, const std::string& prefix);

// Rows a revision owns, for the revision tests: a drawing, a drawing of the
// revision with one page raster, a pin and a markup element.
std::string drawing_row(ProjectBuilder& b);
// A drawing of the revision with one page raster.
std::string version_drawing_row(ProjectBuilder& b, const std::string& version_id, const std::string& drawing_id);
std::string plan_pin_row(ProjectBuilder& b, const std::string& version_id, const std::string& drawing_id,
                         const std::string& product_id, bool deleted = false);
std::string markup_row(ProjectBuilder& b, const std::string& version_id, const std::string& drawing_id);

}  // namespace mosk::testing
