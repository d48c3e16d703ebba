/*
 * Inserts overlay test rows straight into the open project, from a slot in a permit case down to
 * the layers and elements on its attachment. Each builder returns its row's id, which the caller
 * passes on as the parent of the next.
 */
#include "support/byggesak_builders.h"

#include <atomic>

namespace mosk::testing {

namespace {

// One counter serves every kind for the life of the process: a first slot and then a layer get
// "ov-slot-1" and "ov-layer-2". Use the returned id rather than expecting a number.
std::string next_overlay_id(std::string_view kind) {
  static std::atomic<int> next{1};
  return "ov-" + std::string(kind) + "-" + std::to_string(next++);
}

}  // namespace

std::string permit_slot(ProjectBuilder& b) {
  std::string case_id = b.permit_case();
  std::string id = next_overlay_id("slot");
  b.sql("INSERT INTO byggesak_slots (id, case_id, title, created_at, updated_at) VALUES (?1, ?2, 'Plans', ?3, ?3)", id,
        case_id, ProjectBuilder::kBuiltAt);
  return id;
}

std::string overlay_attachment(ProjectBuilder& b, bool deleted) { return b.slot_attachment(permit_slot(b), deleted); }

std::string overlay_layer(ProjectBuilder& b, const std::string& attachment_id, const OverlayLayerRowSpec& spec) {
  std::string id = next_overlay_id("layer");
  b.sql("INSERT INTO byggesak_overlay_layers (id, attachment_id, name, position, printable, is_default, created_at, "
        "updated_at, deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7, ?8)",
        id, attachment_id, spec.name, spec.position, spec.printable, spec.is_default, spec.created_at,
        spec.deleted_at);
  return id;
}

std::string overlay_element_row(ProjectBuilder& b, const std::string& attachment_id,
                                const OverlayElementRowSpec& spec) {
  std::string id = next_overlay_id("element");
  // Place and size are the same for every element; ?7 fills both times, so a new row looks
  // unchanged since its creation.
  b.sql("INSERT INTO byggesak_overlay_elements (id, attachment_id, page_index, type, x, y, width, height, z_index, "
        "layer_id, created_at, updated_at, deleted_at) VALUES (?1, ?2, ?3, ?4, 0.1, 0.2, 0.3, 0.4, ?5, ?6, ?7, ?7, ?8)",
        id, attachment_id, spec.page_index, spec.type, spec.z_index, spec.layer_id, spec.created_at,
        spec.deleted_at);
  return id;
}

}  // namespace mosk::testing
