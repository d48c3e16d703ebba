#pragma once
// The closed list of board item kinds that creation accepts: "text", "path",
// "image", "shape", "frame", "table", and the five widgets "product",
// "alternative", "schedule", "versions", "project-summary". Compared exactly:
// case-sensitive, no trimming.
#include <string_view>

namespace mosk::widget_registry {

bool is_known_widget_type(std::string_view type);

}  // namespace mosk::widget_registry
