#pragma once
// The work of the board commands inside their write. A board is never removed:
// deletion stamps deleted_at, and nothing brings a deleted board back.
#include <string>
#include <string_view>

#include "dispatch/write.h"
#include "boards/store.h"

namespace mosk::boards {

// AppError Invalid unless `quality` is exactly "full", "low" or "hidden".
void check_render_quality(std::string_view quality);

// A live board after the last live one, background "#FAF9F7", quality "full";
// no layer yet.
Board create_board(dispatch::Write& w, std::string_view name);

// The three settings of a live board, stored as given (the render quality
// checked before). AppError Invalid "board not found: ID" for no live board.
enum class BoardSetting { Name, Background, RenderQuality };
Board set_board_setting(dispatch::Write& w, std::string_view id, BoardSetting setting, std::string_view value);

// Soft-deletes the board and its live items; its layers stay. An id of no
// board changes nothing and is still logged.
void delete_board(dispatch::Write& w, std::string_view id);

// A copy of a live board: its live items (after the orphan repair of the
// source) with fresh ids, frames re-linked to their copied children, all on
// the copy's new default layer. db::NoRowsError for no live source.
Board duplicate_board(dispatch::Write& w, std::string_view source_id, std::string_view name);

}  // namespace mosk::boards
