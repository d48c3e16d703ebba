/*
 * Turns the plans_* calls into work on drawings, version drawings and pins. A handler reads its
 * arguments first, then runs one lambda on the project's connection through a dispatch helper and
 * answers with Json. The choice of helper sets the side effects: read or read_reply for queries,
 * write_and_announce for changes that windows must hear of, plain write or write_reply where no
 * event is due. The table at the end ties each command name to its handler.
 */
#include "plans/commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/write.h"
#include "images/asset_upload.h"
#include "json/record.h"
#include "plans/active_version.h"
#include "plans/announce.h"
#include "plans/drawings.h"
#include "plans/pins/pins.h"
#include "plans/pins/takeoff.h"
#include "plans/version_drawings.h"

namespace mosk::plans {

namespace {

using dispatch::Args;
using dispatch::Ctx;
using dispatch::Write;

// ---- drawings ----

Json plans_drawings_list(const Args&, Ctx& ctx) {
  // read_reply turns the rows into the Json answer; dispatch::read, used further down, hands back
  // the C++ value itself.
  return dispatch::read_reply(ctx, [](db::Connection& c) { return list_drawings(c); });
}

Json plans_drawing_create(const Args& args, Ctx& ctx) {
  // Filled by position. Name and kind are both strings, so swapping them would still compile, and
  // create_drawing would then look for the name in its list of kinds.
  NewDrawing d{args.get<std::string>("name"), args.get<std::string>("kind"), args.get_opt<std::string>("spaceId"),
               args.get_opt<std::string>("sheetGroup")};
  return write_and_announce(ctx, [&](Write& w) { return create_drawing(w, d); });
}

Json plans_drawing_delete(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  // delete_drawing returns nothing, so the helper's reply is dropped and the command answers null.
  write_and_announce(ctx, [&](Write& w) { delete_drawing(w, id); });
  return nullptr;
}

// Stores the file or page raster; writes no log, leaves meta alone, sends
// nothing. The payload, as large as the bridge carries, is decoded under the
// project lock, like every other part of the command's work, unless the
// bridge decoded it already as it read the call (a large one).
Json plans_asset_store(const Args& args, Ctx& ctx) {
  const auto data_url = args.get_data_url("dataUrl");
  auto width = args.get<uint32_t>("width");
  auto height = args.get<uint32_t>("height");
  // store_asset_data_url gets the connection and the time but not the Write itself, so it has no
  // means to log or to queue an event.
  return dispatch::write(
      ctx, [&](Write& w) { return images::store_asset_data_url(w.conn, data_url, width, height, w.now()); });
}

Json plans_active_version_id(const Args&, Ctx& ctx) {
  auto id = dispatch::read(ctx, [](db::Connection& c) { return active_version_id(c); });
  // The optional is unpacked by hand: no entry becomes null, an id becomes a string.
  if (!id) return nullptr;
  return *id;
}

// ---- version drawings and pages ----

Json plans_version_drawings_list(const Args& args, Ctx& ctx) {
  auto version_id = args.get<std::string>("versionId");
  // Capturing by reference holds because the lambda has run by the time read_reply returns, while
  // version_id is still alive.
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return list_version_drawings(c, version_id); });
}

Json plans_version_drawing_get(const Args& args, Ctx& ctx) {
  auto version_id = args.get<std::string>("versionId");
  auto drawing_id = args.get<std::string>("drawingId");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return get_version_drawing(c, version_id, drawing_id); });
}

Json plans_version_drawing_attach(const Args& args, Ctx& ctx) {
  auto version_id = args.get<std::string>("versionId");
  auto drawing_id = args.get<std::string>("drawingId");
  auto asset_hash = args.get<std::string>("assetHash");
  auto source_format = args.get<std::string>("sourceFormat");
  auto page_count = args.get<int64_t>("pageCount");
  // Whatever attach_version_drawing refuses by throwing is refused inside the transaction, so no
  // part of the change is kept.
  return write_and_announce(ctx, [&](Write& w) {
    return attach_version_drawing(w, version_id, drawing_id, asset_hash, source_format, page_count);
  });
}

Json plans_drawing_pages_list(const Args& args, Ctx& ctx) {
  auto version_drawing_id = args.get<std::string>("versionDrawingId");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return list_drawing_pages(c, version_drawing_id); });
}

// A cache write: no log, meta left alone, no event.
Json plans_drawing_page_set(const Args& args, Ctx& ctx) {
  auto version_drawing_id = args.get<std::string>("versionDrawingId");
  auto page_index = args.get<int64_t>("pageIndex");
  // The hash and both sizes may be left out. They go on as empty optionals, not as an empty text
  // or 0, so set_drawing_page can tell absent from given.
  auto render_hash = args.get_opt<std::string>("renderHash");
  auto width = args.get_opt<int64_t>("width");
  auto height = args.get_opt<int64_t>("height");
  return dispatch::write_reply(ctx, [&](Write& w) {
    return set_drawing_page(w.conn, version_drawing_id, page_index, render_hash, width, height, w.now());
  });
}

// ---- pins ----

Json plans_pin_create(const Args& args, Ctx& ctx) {
  // Set by field name: version, drawing, product and geometry are all strings, and a positional
  // list could swap two of them without a compile error.
  pins::NewPin pin;
  pin.version_id = args.get<std::string>("versionId");
  pin.drawing_id = args.get<std::string>("drawingId");
  pin.page_index = args.get<int64_t>("pageIndex");
  pin.product_id = args.get<std::string>("productId");
  // Passed on as text; nothing is parsed at this level.
  pin.geometry = args.get<std::string>("geometry");
  pin.geometry_type = args.get_opt<std::string>("geometryType");
  // A missing count stays empty here, so create_pin can tell it from a count of 0.
  pin.count = args.get_opt<int64_t>("count");
  pin.label = args.get_opt<std::string>("label");
  return write_and_announce(ctx, [&](Write& w) { return pins::create_pin(w, pin); });
}

Json plans_pin_move(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto geometry = args.get<std::string>("geometry");
  return write_and_announce(ctx, [&](Write& w) { return pins::move_pin(w, id, geometry); });
}

Json plans_pin_set_count(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  // Required, unlike in plans_pin_create, since the count is all this command changes. The number
  // goes on as given; what 0 or a negative one leads to is up to set_pin_count.
  auto count = args.get<int64_t>("count");
  return write_and_announce(ctx, [&](Write& w) { return pins::set_pin_count(w, id, count); });
}

Json plans_pin_delete(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  write_and_announce(ctx, [&](Write& w) { pins::delete_pin(w, id); });
  return nullptr;
}

Json plans_pins_list(const Args& args, Ctx& ctx) {
  auto version_id = args.get<std::string>("versionId");
  auto drawing_id = args.get<std::string>("drawingId");
  // Leaving pageIndex out differs from sending 0: the first passes no page at all, the second
  // passes page 0.
  auto page_index = args.get_opt<int64_t>("pageIndex");
  return dispatch::read_reply(
      ctx, [&](db::Connection& c) { return pins::list_pins(c, version_id, drawing_id, page_index); });
}

Json plans_pins_for_product(const Args& args, Ctx& ctx) {
  auto version_id = args.get<std::string>("versionId");
  auto product_id = args.get<std::string>("productId");
  return dispatch::read_reply(ctx,
                              [&](db::Connection& c) { return pins::pins_for_product(c, version_id, product_id); });
}

Json plans_placed_product_ids(const Args& args, Ctx& ctx) {
  auto version_id = args.get<std::string>("versionId");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return pins::placed_product_ids(c, version_id); });
}

Json plans_pinned_quantities(const Args& args, Ctx& ctx) {
  auto version_id = args.get<std::string>("versionId");
  // The pairs leave the read as they are, and the Json object is built from them once the read is
  // over.
  auto quantities = dispatch::read(ctx, [&](db::Connection& c) { return pins::pinned_quantities(c, version_id); });
  // Appended member by member: the keys are unique already, and a lookup per
  // insert would make a large take-off quadratic.
  Json out = Json::object();
  auto& members = out.get_ref<Json::object_t&>();
  members.reserve(quantities.size());
  // Json::object_t is a vector of pairs here, and its own emplace scans the keys already present.
  // For 1000 products that would add up to 0 + 1 + ... + 999 = 499,500 comparisons; the base
  // vector's emplace_back makes none. Nothing here would catch a repeated key, so
  // pinned_quantities must yield each product id once.
  for (auto& [product_id, count] : quantities) members.Container::emplace_back(product_id, count);
  return out;
}

// A handler becomes reachable through commands() only by its row in this table.
constexpr dispatch::HandlerEntry kCommands[] = {
    {"plans_drawings_list", plans_drawings_list},
    {"plans_drawing_create", plans_drawing_create},
    {"plans_drawing_delete", plans_drawing_delete},
    {"plans_asset_store", plans_asset_store},
    {"plans_active_version_id", plans_active_version_id},
    {"plans_version_drawings_list", plans_version_drawings_list},
    {"plans_version_drawing_get", plans_version_drawing_get},
    {"plans_version_drawing_attach", plans_version_drawing_attach},
    {"plans_drawing_pages_list", plans_drawing_pages_list},
    {"plans_drawing_page_set", plans_drawing_page_set},
    {"plans_pin_create", plans_pin_create},
    {"plans_pin_move", plans_pin_move},
    {"plans_pin_set_count", plans_pin_set_count},
    {"plans_pin_delete", plans_pin_delete},
    {"plans_pins_list", plans_pins_list},
    {"plans_pins_for_product", plans_pins_for_product},
    {"plans_placed_product_ids", plans_placed_product_ids},
    {"plans_pinned_quantities", plans_pinned_quantities},
};

}  // namespace

// The span points into a constant array that lives as long as the program, so callers may keep it.
std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::plans
