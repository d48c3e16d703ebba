#pragma once
// The work of the item commands inside their write: each changes the item,
// writes its one change-log row (table "board_items") and returns the item
// re-read by id. The commands that change one existing item look it up first;
// when that read fails they throw AppError Invalid "board item not found: ID".
// A lookup by id alone finds deleted items too, which are changed like live
// ones and stay deleted; set_parent and set_layer look only at live items.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/write.h"
#include "boards/store.h"

namespace mosk::boards {

struct NewItem {
  std::string board_id;
  std::string type;
  double x = 0, y = 0, width = 0, height = 0;
  std::string data;
  std::optional<std::string> parent_id;
};

struct Geometry {
  double x = 0, y = 0, width = 0, height = 0;
};

enum class Stacking { ToBack, ToFront };

// On the board's default layer, above every live item of its level (the root,
// or the parent's children) across all layers; the parent must pass
// check_parent.
BoardItem create_item(dispatch::Write& w, const NewItem& item);
BoardItem update_data(dispatch::Write& w, std::string_view id, std::string_view data);
BoardItem update_geometry(dispatch::Write& w, std::string_view id, const Geometry& g);
BoardItem set_rotation(dispatch::Write& w, std::string_view id, double rotation);
// One step below the lowest (above the highest) z_index among the live items
// of the item's board, layer and level; gives the board's layerless items the
// default layer first.
BoardItem restack(dispatch::Write& w, std::string_view id, Stacking where);
// `quality` must already be checked; none clears the item's own value.
BoardItem set_render_quality(dispatch::Write& w, std::string_view id, const std::optional<std::string>& quality);

// Puts a live item into a frame (the parent must pass check_parent) or, with
// none, at the root; x and y are stored as given.
BoardItem set_parent(dispatch::Write& w, std::string_view id, const std::optional<std::string>& parent_id, double x,
                     double y);
// Moves a live item to a live layer of its own board.
BoardItem set_layer(dispatch::Write& w, std::string_view id, std::string_view layer_id);
// Soft-deletes the row (an already deleted one gets the new time); logged
// whether or not a row matched. Its children become orphans.
void delete_item(dispatch::Write& w, std::string_view id);
// Soft-deletes the live direct children, then the item if live; returns how
// many rows it deleted. Logged only when the item itself was deleted.
int64_t delete_with_children(dispatch::Write& w, std::string_view id);
// Makes the rows live again, in order; one "*" change-log row. An item whose
// layer was deleted meanwhile goes onto its board's default layer.
void restore(dispatch::Write& w, const std::vector<std::string>& ids);

}  // namespace mosk::boards
