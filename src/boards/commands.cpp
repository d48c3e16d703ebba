/*
 * Turns named commands into work on boards, items and layers. Handlers pull their arguments out
 * first and then enter the database: the listings through read_reply, the changes through
 * write_reply or write, whose lambda calls the function that does the work with the open Write.
 * Checks that need no database, such as the item type, the render quality or an item named as its
 * own parent, run before the write opens, so a refused request leaves no trace of a write. The
 * table near the end ties command names to handlers, and commands() hands it out.
 */
#include "boards/commands.h"

#include <optional>
#include <string>
#include <vector>

#include "boards/boards.h"
#include "boards/hierarchy.h"
#include "boards/item_kinds.h"
#include "boards/items.h"
#include "boards/layers.h"
#include "boards/store.h"
#include "dispatch/rows_reply.h"
#include "dispatch/write.h"
#include "error/app_error.h"
#include "json/record.h"
#include "util/time.h"

namespace mosk::boards {

namespace {

using dispatch::Args;
using dispatch::Ctx;
using dispatch::Write;

// ---- boards ----

Json boards_list(const Args&, Ctx& ctx) {
  return dispatch::read_reply(ctx, [](db::Connection& c) { return list_boards(c); });
}

// A fresh name is passed on untouched: an empty one is not refused here.
Json boards_create(const Args& args, Ctx& ctx) {
  auto name = args.get<std::string>("name");
  return dispatch::write_reply(ctx, [&](Write& w) { return create_board(w, name); });
}

// Shared tail of the three setting commands, which differ only in the argument they read and the
// BoardSetting they pass. The lambda captures by reference, which holds because the write runs it
// before this call returns its result.
Json set_setting(Ctx& ctx, const std::string& id, BoardSetting setting, const std::string& value) {
  return dispatch::write_reply(ctx, [&](Write& w) { return set_board_setting(w, id, setting, value); });
}

Json boards_rename(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto name = args.get<std::string>("name");
  return set_setting(ctx, id, BoardSetting::Name, name);
}

Json boards_set_background(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto background = args.get<std::string>("background");
  return set_setting(ctx, id, BoardSetting::Background, background);
}

// The board is named by "boardId" here, while rename and set_background read it from "id". Callers
// depend on these keys, so they cannot be evened out on this side alone.
Json boards_set_render_quality(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("boardId");
  auto quality = args.get<std::string>("quality");
  // set_board_setting stores the value as given, so this check is what keeps the column to the
  // three accepted words. "Low" is refused, as the match is exact.
  check_render_quality(quality);
  return set_setting(ctx, id, BoardSetting::RenderQuality, quality);
}

Json boards_delete(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  // Uses write rather than write_reply because delete_board returns nothing; the reply is a JSON
  // null, also when the id matched no board.
  dispatch::write(ctx, [&](Write& w) { delete_board(w, id); });
  return nullptr;
}

// The source is copied under the caller's name, and the reply is the new board, not the source.
Json boards_duplicate(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto name = args.get<std::string>("name");
  return dispatch::write_reply(ctx, [&](Write& w) { return duplicate_board(w, id, name); });
}

// ---- items ----

// The housekeeping before a board's items are read: broken parent links
// repaired, then the default layer and the backfill, each committed as it
// goes (no transaction, no change-log row, meta untouched).
Json board_items_list(const Args& args, Ctx& ctx) {
  auto board_id = args.get<std::string>("boardId");
  return dispatch::read_reply(ctx, [&](db::Connection& c) {
    // One time is taken for both housekeeping steps, so parent links repaired and a layer created
    // in the same call carry the same stamp.
    const std::string now = format_rfc3339(ctx.clock());
    // The repairs come before the select, so the reply already shows their result: a child at x 30
    // whose frame at x 100 was deleted is listed at the root with x 130. A listing can therefore
    // change rows.
    repair_orphans(c, board_id, now);
    board_layers::ensure_default_layer_and_backfill(c, board_id, now);
    return dispatch::rows_reply(c, list_live_items_sql(), board_item_from_row, board_id);
  });
}

Json board_items_create(const Args& args, Ctx& ctx) {
  // The braces fill NewItem in the order of its fields, so a field added or moved there must be
  // matched here. The four doubles would swap places without a compile error.
  NewItem item{args.get<std::string>("boardId"), args.get<std::string>("itemType"), args.get<double>("x"),
               args.get<double>("y"),            args.get<double>("width"),         args.get<double>("height"),
               args.get<std::string>("data"),    args.get_opt<std::string>("parentId")};
  // Refuses an unlisted type before the write opens. Changes to existing items do not repeat the
  // test, since none of these commands alters the type.
  if (!widget_registry::is_known_widget_type(item.type))
    throw AppError::invalid("Unknown item type: " + item.type);
  return dispatch::write_reply(ctx, [&](Write& w) { return create_item(w, item); });
}

Json board_items_update_data(const Args& args, Ctx& ctx) {
  // The data text is neither parsed nor checked here; it travels to the column as received.
  auto id = args.get<std::string>("id");
  auto data = args.get<std::string>("data");
  return dispatch::write_reply(ctx, [&](Write& w) { return update_data(w, id, data); });
}

Json board_items_update_geometry(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  // Follows the field order of Geometry: x, y, width, height. Negative or zero sizes are not
  // refused.
  Geometry g{args.get<double>("x"), args.get<double>("y"), args.get<double>("width"), args.get<double>("height")};
  return dispatch::write_reply(ctx, [&](Write& w) { return update_geometry(w, id, g); });
}

Json board_items_set_rotation(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto rotation = args.get<double>("rotation");
  return dispatch::write_reply(ctx, [&](Write& w) { return set_rotation(w, id, rotation); });
}

Json board_items_send_to_back(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  return dispatch::write_reply(ctx, [&](Write& w) { return restack(w, id, Stacking::ToBack); });
}

Json board_items_bring_to_front(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  return dispatch::write_reply(ctx, [&](Write& w) { return restack(w, id, Stacking::ToFront); });
}

Json board_items_set_render_quality(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto quality = args.get_opt<std::string>("quality");
  // An absent quality skips the check and goes on as none, which clears the item's own value. A
  // present one must be "full", "low" or "hidden".
  if (quality) check_render_quality(*quality);
  return dispatch::write_reply(ctx, [&](Write& w) { return set_render_quality(w, id, quality); });
}

Json board_items_set_parent(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  // Without a parentId the item moves to the root, so absence is a request of its own and not an
  // error.
  auto parent_id = args.get_opt<std::string>("parentId");
  auto x = args.get<double>("x");
  auto y = args.get<double>("y");
  // An empty optional never equals the id, so a move to the root passes. Catching self-parenting
  // here matters because check_parent is not told the item's id: a root frame is refused there for
  // its type, but with another message.
  if (parent_id == id) throw AppError::invalid("a board item cannot be its own parent");
  return dispatch::write_reply(ctx, [&](Write& w) { return set_parent(w, id, parent_id, x, y); });
}

Json board_items_set_layer(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto layer_id = args.get<std::string>("layerId");
  return dispatch::write_reply(ctx, [&](Write& w) { return set_layer(w, id, layer_id); });
}

Json board_items_delete(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  dispatch::write(ctx, [&](Write& w) { delete_item(w, id); });
  return nullptr;
}

Json board_items_delete_with_children(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  // The lambda's count becomes the reply, so the caller gets a number here where
  // board_items_delete answers null. A frame with three live children gives 4, and the same call
  // again gives 0.
  return dispatch::write(ctx, [&](Write& w) { return delete_with_children(w, id); });
}

Json board_items_restore(const Args& args, Ctx& ctx) {
  auto ids = args.get<std::vector<std::string>>("ids");
  // An empty list stops before the write; otherwise restore would log a "*" row for no items.
  if (ids.empty()) return nullptr;
  dispatch::write(ctx, [&](Write& w) { restore(w, ids); });
  return nullptr;
}

// ---- layers ----

Json board_layers_list(const Args& args, Ctx& ctx) {
  auto board_id = args.get<std::string>("boardId");
  return dispatch::read_reply(ctx, [&](db::Connection& c) {
    // Listing the layers can write too: a board without a live default layer gets one first, so
    // the list that follows contains it. Items without a layer are filled in during the same call.
    board_layers::ensure_default_layer_and_backfill(c, board_id, format_rfc3339(ctx.clock()));
    return board_layers::list_layers(c, board_id);
  });
}

Json board_layer_create(const Args& args, Ctx& ctx) {
  auto board_id = args.get<std::string>("boardId");
  auto name = args.get<std::string>("name");
  return dispatch::write_reply(ctx, [&](Write& w) { return board_layers::create_layer(w, board_id, name); });
}

Json board_layer_rename(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto name = args.get<std::string>("name");
  return dispatch::write_reply(ctx, [&](Write& w) { return board_layers::rename_layer(w, id, name); });
}

Json board_layer_set_visible(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto visible = args.get<bool>("visible");
  return dispatch::write_reply(ctx, [&](Write& w) { return board_layers::set_visible(w, id, visible); });
}

Json board_layer_set_locked(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto locked = args.get<bool>("locked");
  return dispatch::write_reply(ctx, [&](Write& w) { return board_layers::set_locked(w, id, locked); });
}

Json board_layers_reorder(const Args& args, Ctx& ctx) {
  auto board_id = args.get<std::string>("boardId");
  // The list is the new order from first to last, and its index decides the position stored. It is
  // compared with the board's live layers inside the write, where the two cannot drift apart.
  auto ordered_ids = args.get<std::vector<std::string>>("orderedIds");
  return dispatch::write_reply(ctx, [&](Write& w) { return board_layers::reorder(w, board_id, ordered_ids); });
}

Json board_layer_delete(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  // Refusing the default layer and moving the live items off the deleted one both happen in
  // delete_layer, within this write.
  dispatch::write(ctx, [&](Write& w) { board_layers::delete_layer(w, id); });
  return nullptr;
}

// A handler can be reached through commands() only by its row here. The names are fixed text that
// callers send: single-layer commands start with board_layer_, while list and reorder use
// board_layers_.
constexpr dispatch::HandlerEntry kCommands[] = {
    {"boards_list", boards_list},
    {"boards_create", boards_create},
    {"boards_rename", boards_rename},
    {"boards_set_background", boards_set_background},
    {"boards_set_render_quality", boards_set_render_quality},
    {"boards_delete", boards_delete},
    {"boards_duplicate", boards_duplicate},
    {"board_items_list", board_items_list},
    {"board_items_create", board_items_create},
    {"board_items_update_data", board_items_update_data},
    {"board_items_update_geometry", board_items_update_geometry},
    {"board_items_set_rotation", board_items_set_rotation},
    {"board_items_send_to_back", board_items_send_to_back},
    {"board_items_bring_to_front", board_items_bring_to_front},
    {"board_items_set_render_quality", board_items_set_render_quality},
    {"board_items_set_parent", board_items_set_parent},
    {"board_items_set_layer", board_items_set_layer},
    {"board_items_delete", board_items_delete},
    {"board_items_delete_with_children", board_items_delete_with_children},
    {"board_items_restore", board_items_restore},
    {"board_layers_list", board_layers_list},
    {"board_layer_create", board_layer_create},
    {"board_layer_rename", board_layer_rename},
    {"board_layer_set_visible", board_layer_set_visible},
    {"board_layer_set_locked", board_layer_set_locked},
    {"board_layers_reorder", board_layers_reorder},
    {"board_layer_delete", board_layer_delete},
};

}  // namespace

// The span points into an array with static storage, so it stays valid for the whole run and
// nobody has to free it.
std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::boards
