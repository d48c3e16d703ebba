#pragma once
// The drawing scale of each page of an attachment revision: one row per
// (attachment, page), replaced in place by every later setting (same id and
// created_at), never removed. A page without a row has no known scale.
// Neither the page nor the attachment's liveness is checked; an attachment
// id with no attachment row fails the write on its foreign key.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "records/permit_overlays.h"

namespace mosk::byggesak::overlays::page_scale {

using records::ByggesakPageScale;

// The page's scale, or none.
std::optional<ByggesakPageScale> get(db::Connection& conn, std::string_view attachment_id, int64_t page_index);

// Inside the write: stores `ratio` for the page and returns the row as it
// now stands, logging one "update" row with the ratio as its plain decimal
// text ("200", "0.0000001"). A ratio that is not finite and above 0 is
// AppError Invalid "byggesak_page_scale: ratio must be a positive, finite
// number (got RATIO)", nothing written.
ByggesakPageScale set_page_scale(dispatch::Write& w, std::string_view attachment_id, int64_t page_index,
                                 double ratio);

}  // namespace mosk::byggesak::overlays::page_scale
