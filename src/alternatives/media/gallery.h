#pragma once
// The picture gallery of an alternative: links from the alternative to
// pictures of the image store, each with a whole-number place (the lowest is
// the main picture). Runs on the caller's connection and lock; the foreign
// keys refuse an unknown alternative or picture.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "records/alternatives.h"

namespace mosk::alt_metadata {

// By position (ties in no particular order).
std::vector<records::AlternativeImage> list_alt_images(db::Connection& conn, std::string_view alt_id);

// One gallery row written at `now`, skipped (0) when the gallery already
// holds the picture; returns the rows written.
int64_t insert_alt_image(db::Connection& conn, std::string_view alt_id, std::string_view hash, int32_t position,
                         const std::optional<std::string>& source_url, std::string_view now);

// One past the highest position of the gallery (0 for an empty one).
// AppError Invalid when that would leave the 32-bit range.
int32_t next_image_position(db::Connection& conn, std::string_view alt_id);

// Moves the row below every other (lowest position minus one; 0 minus one
// for an empty gallery); returns the rows changed. AppError Invalid when that
// would leave the 32-bit range.
int64_t set_main_image(db::Connection& conn, std::string_view alt_id, std::string_view hash);

void detach_alt_image(db::Connection& conn, std::string_view alt_id, std::string_view hash);

}  // namespace mosk::alt_metadata
