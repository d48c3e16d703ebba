#pragma once
// Which picture stands for a project in the recent-projects list.
#include <cstdint>
#include <optional>
#include <vector>

#include "db/sqlite.h"

namespace mosk::recent {

// The stored bytes of the project's cover picture: the image of the first
// product (by position, soft-deleted ones included) that has one, else the
// oldest alternative image; of that image its "original" variant when there
// is one. None when there is no such image or a query fails.
std::optional<std::vector<uint8_t>> cover_image_bytes(db::Connection& conn);

}  // namespace mosk::recent
