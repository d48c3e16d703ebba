/*
 * Binds the overlay command names to the functions for layers, elements and page scales. A handler
 * first takes its arguments out of the request, then runs one read or write through dispatch, and
 * the result becomes the JSON reply; the deletions answer null. Handlers hold no rules of their
 * own about layers or elements, they pass the values on. The table at the end is the one way in,
 * handed out by commands().
 */
#include "byggesak/overlays/commands.h"

#include <string>
#include <vector>

#include "byggesak/overlays/elements.h"
#include "byggesak/overlays/layers.h"
#include "byggesak/overlays/page_scale.h"
#include "dispatch/rows_reply.h"
#include "dispatch/write.h"
#include "json/record.h"
#include "util/time.h"

namespace mosk::byggesak::overlays {

namespace {

using dispatch::Args;
using dispatch::Ctx;
using dispatch::Write;

// One write whose body returns a record, answered as JSON.
// ---- layers ----------------------------------------------------------------

// The listing gives the attachment its default layer and attaches layerless
// elements to it, each statement committing by itself, unlogged.
Json byggesak_overlay_layers_list(const Args& args, Ctx& ctx) {
  auto attachment_id = args.get<std::string>("attachmentId");
  return dispatch::read_reply(ctx, [&](db::Connection& c) {
    // Must run before the listing, so that a default layer made just now is in the reply. The time
    // comes from the context's clock, as elsewhere in the commands, and not from the system
    // directly.
    layers::ensure_default_layer_and_backfill(c, attachment_id, format_rfc3339(ctx.clock()));
    return layers::list_for_attachment(c, attachment_id);
  });
}

Json byggesak_overlay_layer_create(const Args& args, Ctx& ctx) {
  auto attachment_id = args.get<std::string>("attachmentId");
  auto name = args.get<std::string>("name");
  // The body captures the arguments by reference. That holds while it runs inside this call; a
  // body kept for later would refer to variables that are gone. The same goes for the other
  // handlers.
  return dispatch::write_reply(ctx, [&](Write& w) { return layers::create(w, attachment_id, name); });
}

Json byggesak_overlay_layer_rename(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto name = args.get<std::string>("name");
  return dispatch::write_reply(ctx, [&](Write& w) { return layers::rename(w, id, name); });
}

// The request carries one flag only, so a caller that changes visibility need not send, and cannot
// send outdated, values for printable and locked.
Json byggesak_overlay_layer_set_visible(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto visible = args.get<bool>("visible");
  return dispatch::write_reply(ctx, [&](Write& w) { return layers::set_visible(w, id, visible); });
}

Json byggesak_overlay_layer_set_printable(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto printable = args.get<bool>("printable");
  return dispatch::write_reply(ctx, [&](Write& w) { return layers::set_printable(w, id, printable); });
}

Json byggesak_overlay_layer_set_locked(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto locked = args.get<bool>("locked");
  return dispatch::write_reply(ctx, [&](Write& w) { return layers::set_locked(w, id, locked); });
}

Json byggesak_overlay_layers_reorder(const Args& args, Ctx& ctx) {
  auto attachment_id = args.get<std::string>("attachmentId");
  // The sequence of the ids is the information here, so it is passed on as received. Nothing is
  // sorted or filtered on the way: repeated or absent ids reach layers::reorder as they came.
  auto ordered_ids = args.get<std::vector<std::string>>("orderedIds");
  return dispatch::write_reply(ctx, [&](Write& w) { return layers::reorder(w, attachment_id, ordered_ids); });
}

Json byggesak_overlay_layer_delete(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  // Plain write instead of write_reply, because the body returns no record to answer with. An
  // exception leaves before the return, so null is answered only after the write has come back.
  dispatch::write(ctx, [&](Write& w) { layers::delete_layer(w, id); });
  return nullptr;
}

// ---- elements --------------------------------------------------------------

elements::Box box_of(const Args& args) {
  // The box is filled by position, so the reads must stay in the order of its fields. Swapping two
  // would still compile, as all four are doubles.
  return elements::Box{args.get<double>("x"), args.get<double>("y"), args.get<double>("width"),
                       args.get<double>("height")};
}

// Like the layer listing, the element listing first attaches layerless
// elements (deleted ones too) to the default layer, unlogged.
Json byggesak_overlay_elements_list(const Args& args, Ctx& ctx) {
  auto attachment_id = args.get<std::string>("attachmentId");
  return dispatch::read_reply(ctx, [&](db::Connection& c) {
    // Comes before the select, so that the rows read already carry the layer they were just given.
    layers::ensure_default_layer_and_backfill(c, attachment_id, format_rfc3339(ctx.clock()));
    // The statement and the row reader belong together: a change to the selected columns has to be
    // made in both.
    return dispatch::rows_reply(c, elements::list_for_attachment_sql(), elements::element_from_row, attachment_id);
  });
}

Json byggesak_overlay_elements_list_shapes(const Args&, Ctx& ctx) {
  // Takes no arguments, so the listing is not bound to one attachment; the function itself serves
  // as the body, since it needs only the connection.
  return dispatch::read_reply(ctx, elements::list_shapes);
}

Json byggesak_overlay_element_create(const Args& args, Ctx& ctx) {
  auto attachment_id = args.get<std::string>("attachmentId");
  auto page_index = args.get<int64_t>("pageIndex");
  auto type = args.get<std::string>("elementType");
  auto box = box_of(args);
  // A string here, not a JSON value: the handler neither parses it nor checks it against the type.
  auto data = args.get<std::string>("data");
  return dispatch::write_reply(
      ctx, [&](Write& w) { return elements::create_element(w, attachment_id, page_index, type, box, data); });
}

// Takes the whole geometry, stacking index, rotation and data at once, so a caller that only moves
// an element must send the other values unchanged too. Type and layer are not among them; they
// have commands of their own.
Json byggesak_overlay_element_update(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto box = box_of(args);
  auto z_index = args.get<int64_t>("zIndex");
  auto rotation = args.get<double>("rotation");
  auto data = args.get<std::string>("data");
  return dispatch::write_reply(ctx,
                               [&](Write& w) { return elements::update_element(w, id, box, z_index, rotation, data); });
}

Json byggesak_overlay_element_set_layer(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto layer_id = args.get<std::string>("layerId");
  // Only the two ids arrive. Whether element and layer share an attachment cannot be seen from the
  // request, only from the stored rows.
  return dispatch::write_reply(ctx, [&](Write& w) { return elements::set_layer(w, id, layer_id); });
}

Json byggesak_overlay_element_convert_kind(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto new_type = args.get<std::string>("newType");
  auto data = args.get<std::string>("data");
  // Type and data go in together, so one write covers both and no separate step leaves the old
  // data under the new type.
  return dispatch::write_reply(ctx, [&](Write& w) { return elements::convert_kind(w, id, new_type, data); });
}

Json byggesak_overlay_element_delete(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  dispatch::write(ctx, [&](Write& w) { elements::delete_element(w, id); });
  return nullptr;
}

// ---- page scale ------------------------------------------------------------

Json byggesak_page_scale_get(const Args& args, Ctx& ctx) {
  auto attachment_id = args.get<std::string>("attachmentId");
  // A scale is addressed by attachment and page together, so pages of one attachment can differ.
  auto page_index = args.get<int64_t>("pageIndex");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return page_scale::get(c, attachment_id, page_index); });
}

Json byggesak_page_scale_set(const Args& args, Ctx& ctx) {
  auto attachment_id = args.get<std::string>("attachmentId");
  auto page_index = args.get<int64_t>("pageIndex");
  // Passed on as received; the handler sets no range, so zero or negative numbers reach
  // set_page_scale.
  auto ratio = args.get<double>("ratio");
  return dispatch::write_reply(
      ctx, [&](Write& w) { return page_scale::set_page_scale(w, attachment_id, page_index, ratio); });
}

// A handler is reachable only through its entry here, since the functions are local to this
// namespace. All share one signature, so a name paired with the wrong function still compiles;
// keep both sides of a line alike.
constexpr dispatch::HandlerEntry kCommands[] = {
    {"byggesak_overlay_layers_list", byggesak_overlay_layers_list},
    {"byggesak_overlay_layer_create", byggesak_overlay_layer_create},
    {"byggesak_overlay_layer_rename", byggesak_overlay_layer_rename},
    {"byggesak_overlay_layer_set_visible", byggesak_overlay_layer_set_visible},
    {"byggesak_overlay_layer_set_printable", byggesak_overlay_layer_set_printable},
    {"byggesak_overlay_layer_set_locked", byggesak_overlay_layer_set_locked},
    {"byggesak_overlay_layers_reorder", byggesak_overlay_layers_reorder},
    {"byggesak_overlay_layer_delete", byggesak_overlay_layer_delete},
    {"byggesak_overlay_elements_list", byggesak_overlay_elements_list},
    {"byggesak_overlay_elements_list_shapes", byggesak_overlay_elements_list_shapes},
    {"byggesak_overlay_element_create", byggesak_overlay_element_create},
    {"byggesak_overlay_element_update", byggesak_overlay_element_update},
    {"byggesak_overlay_element_set_layer", byggesak_overlay_element_set_layer},
    {"byggesak_overlay_element_convert_kind", byggesak_overlay_element_convert_kind},
    {"byggesak_overlay_element_delete", byggesak_overlay_element_delete},
    {"byggesak_page_scale_get", byggesak_page_scale_get},
    {"byggesak_page_scale_set", byggesak_page_scale_set},
};

}  // namespace

// The span refers to a constant array of static lifetime, so callers may keep it without copying.
std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::byggesak::overlays
