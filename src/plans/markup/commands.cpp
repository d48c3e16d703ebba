/*
 * Turns the arguments of the plan markup commands into calls on the element functions of markup.h.
 * A handler reads its arguments first, by camelCase key, and then passes a callback to
 * dispatch::read_reply for the list or to plans::write_and_announce for a change. The rules on
 * kind, page and z-index are left to create_element and update_element, and nothing is kept
 * between calls. The dispatcher reaches the handlers through the table that commands() returns.
 */
#include "plans/markup/commands.h"

#include <string>

#include "dispatch/write.h"
#include "json/record.h"
#include "plans/markup/markup.h"
#include "plans/announce.h"

namespace mosk::plan_markup {

namespace {

using dispatch::Args;
using dispatch::Ctx;
using dispatch::Write;

Json plan_markup_elements_list(const Args& args, Ctx& ctx) {
  auto version_id = args.get<std::string>("versionId");
  auto drawing_id = args.get<std::string>("drawingId");
  auto page_index = args.get<int64_t>("pageIndex");
  return dispatch::read_reply(ctx,
                              [&](db::Connection& c) { return list_elements(c, version_id, drawing_id, page_index); });
}

// Takes no z-index or rotation: create_element puts the element on top of its page, unrotated.
Json plan_markup_element_create(const Args& args, Ctx& ctx) {
  NewElement e;
  e.version_id = args.get<std::string>("versionId");
  e.drawing_id = args.get<std::string>("drawingId");
  e.page_index = args.get<int64_t>("pageIndex");
  e.kind = args.get<std::string>("kind");
  e.x = args.get<double>("x");
  e.y = args.get<double>("y");
  e.width = args.get<double>("width");
  e.height = args.get<double>("height");
  e.data = args.get<std::string>("data");
  return plans::write_and_announce(ctx, [&](Write& w) { return create_element(w, e); });
}

// There is no fallback to the stored row, so a caller that moves only x must still send the other
// fields with their current values.
Json plan_markup_element_update(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  Shape s;
  s.x = args.get<double>("x");
  s.y = args.get<double>("y");
  s.width = args.get<double>("width");
  s.height = args.get<double>("height");
  s.z_index = args.get<int64_t>("zIndex");
  s.rotation = args.get<double>("rotation");
  s.data = args.get<std::string>("data");
  return plans::write_and_announce(ctx, [&](Write& w) { return update_element(w, id, s); });
}

// The reply is null, also for an id that names no element.
Json plan_markup_element_delete(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  plans::write_and_announce(ctx, [&](Write& w) { delete_element(w, id); });
  return nullptr;
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"plan_markup_elements_list", plan_markup_elements_list},
    {"plan_markup_element_create", plan_markup_element_create},
    {"plan_markup_element_update", plan_markup_element_update},
    {"plan_markup_element_delete", plan_markup_element_delete},
};

}  // namespace

// The span views a namespace-scope constant, so it stays valid for the whole run.
std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::plan_markup
