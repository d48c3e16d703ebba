#pragma once
// Rows the alternative tests place straight into the open project: gallery
// pictures at a chosen place and time.
#include <string>

#include "support/project_fixture.h"

namespace mosk::testing {

// A picture made from `bytes` in the alternative's gallery; returns its hash.
std::string gallery_image(ProjectBuilder& b, const std::string& alt_id, const std::string& bytes, int64_t position,
                          const std::string& downloaded_at = std::string(ProjectBuilder::kBuiltAt));

}  // namespace mosk::testing
