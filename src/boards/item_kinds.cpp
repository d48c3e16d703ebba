/*
 * Decides whether a text names an accepted item kind by comparing it with a fixed list.
 */
#include "boards/item_kinds.h"

namespace mosk::widget_registry {

// A linear scan over eleven short names; "Frame" or an empty text falls through to false.
bool is_known_widget_type(std::string_view type) {
  static constexpr std::string_view kKinds[] = {"text",    "path",        "image",    "shape",
                                                "frame",   "table",       "product",  "alternative",
                                                "schedule", "versions",   "project-summary"};
  for (std::string_view kind : kKinds)
    if (type == kind) return true;
  return false;
}

}  // namespace mosk::widget_registry
