#pragma once
// Rows for the overlay tests, placed with SQL in the open project: permit
// attachments to draw on (the attachment commands are another area's),
// layers and elements as older files or other writers leave them. Every row
// carries ProjectBuilder::kBuiltAt as its times unless told otherwise.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "support/project_fixture.h"

namespace mosk::testing {

// A live slot of a new permit case; returns its id.
std::string permit_slot(ProjectBuilder& b);
// An attachment revision of a new slot (deleted when `deleted`); returns its id.
std::string overlay_attachment(ProjectBuilder& b, bool deleted = false);

// A layer row, set up by chained calls: OverlayLayerRowSpec("Ink").at(2).hidden_from_print().
struct OverlayLayerRowSpec {
  std::string name = "Layer";
  double position = 1.0;
  bool printable = true;
  bool is_default = false;
  std::optional<std::string> deleted_at;
  std::string created_at = std::string(ProjectBuilder::kBuiltAt);
  explicit OverlayLayerRowSpec(std::string n = "Layer") : name(std::move(n)) {}
  OverlayLayerRowSpec& at(double p) { return position = p, *this; }
  OverlayLayerRowSpec& not_printable() { return printable = false, *this; }
  OverlayLayerRowSpec& as_default() { return is_default = true, *this; }
  OverlayLayerRowSpec& deleted(std::string t) { return deleted_at = std::move(t), *this; }
  OverlayLayerRowSpec& created(std::string t) { return created_at = std::move(t), *this; }
};
// A layer of the attachment; returns its id.
std::string overlay_layer(ProjectBuilder& b, const std::string& attachment_id, const OverlayLayerRowSpec& spec);

// An element row: OverlayElementRowSpec("note").page(2).z(5).on(layer).deleted(t).
struct OverlayElementRowSpec {
  std::string type = "text";
  int64_t page_index = 0;
  int64_t z_index = 0;
  std::optional<std::string> layer_id;  // none: no layer, as before layers existed
  std::optional<std::string> deleted_at;
  std::string created_at = std::string(ProjectBuilder::kBuiltAt);
  explicit OverlayElementRowSpec(std::string t = "text") : type(std::move(t)) {}
  OverlayElementRowSpec& page(int64_t p) { return page_index = p, *this; }
  OverlayElementRowSpec& z(int64_t v) { return z_index = v, *this; }
  OverlayElementRowSpec& on(std::string layer) { return layer_id = std::move(layer), *this; }
  OverlayElementRowSpec& deleted(std::string t) { return deleted_at = std::move(t), *this; }
  OverlayElementRowSpec& created(std::string t) { return created_at = std::move(t), *this; }
};
// An element of the attachment (box 0.1, 0.2, 0.3, 0.4; data "{}"); returns its id.
std::string overlay_element_row(ProjectBuilder& b, const std::string& attachment_id,
                                const OverlayElementRowSpec& spec = OverlayElementRowSpec());

}  // namespace mosk::testing
