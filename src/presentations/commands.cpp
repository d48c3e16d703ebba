/*
 * Handlers here read their named arguments, refuse blank names, and run one store function inside
 * a dispatch read or write, whose result becomes the JSON reply. The name checks come before the
 * write begins, so a blank name never starts one. Where the store function returns nothing, the
 * handler answers null. The table at the end ties command names to handlers and is the way in from
 * outside.
 */
#include "presentations/commands.h"

#include <string>

#include "dispatch/rows_reply.h"
#include "dispatch/rules.h"
#include "dispatch/write.h"
#include "json/record.h"
#include "products/store.h"
#include "presentations/presentations.h"
#include "presentations/rooms.h"

namespace mosk::presentations {

namespace {

using dispatch::Args;
using dispatch::Ctx;
using dispatch::Write;

Json presentations_list(const Args&, Ctx& ctx) {
  return dispatch::read_reply(ctx, [](db::Connection& c) { return list_presentations(c); });
}

Json presentations_create(const Args& args, Ctx& ctx) {
  const auto name = args.get<std::string>("name");
  // Called for the check alone: the result is dropped, because create_presentation applies the
  // same rule again and stores what it returns.
  rules::require_name(name, "presentation name cannot be empty");
  return dispatch::write_reply(ctx, [&](Write& w) { return create_presentation(w, name); });
}

Json presentations_rename(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto new_name = args.get<std::string>("newName");
  rules::require_name(new_name, "presentation name cannot be empty");
  return dispatch::write_reply(ctx, [&](Write& w) { return rename_presentation(w, id, new_name); });
}

Json presentations_delete(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  dispatch::write(ctx, [&](Write& w) { delete_presentation(w, id); });
  return nullptr;
}

Json project_scheme_get_active(const Args&, Ctx& ctx) {
  // Runs as a write although it answers a question: when the stored id leads to no readable live
  // presentation, active_presentation stores another one.
  return dispatch::write_reply(ctx, [&](Write& w) { return active_presentation(w); });
}

Json project_scheme_set_active(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  return dispatch::write_reply(ctx, [&](Write& w) { return set_active_presentation(w, id); });
}

Json presentations_get_rooms(const Args& args, Ctx& ctx) {
  const auto presentation_id = args.get<std::string>("presentationId");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return list_rooms(c, presentation_id); });
}

Json presentations_set_room(const Args& args, Ctx& ctx) {
  const auto presentation_id = args.get<std::string>("presentationId");
  const auto room = args.get<std::string>("room");
  const auto scheme_id = args.get<std::string>("schemeId");
  // Only the room name is checked here; both ids go on to set_room as they came.
  rules::require_name(room, "room cannot be empty");
  return dispatch::write_reply(ctx, [&](Write& w) { return set_room(w, presentation_id, room, scheme_id); });
}

Json presentations_clear_room(const Args& args, Ctx& ctx) {
  const auto presentation_id = args.get<std::string>("presentationId");
  const auto room = args.get<std::string>("room");
  dispatch::write(ctx, [&](Write& w) { clear_room(w, presentation_id, room); });
  return nullptr;
}

// Each product is written as JSON text as it is read: no list is held.
Json presentations_resolve(const Args& args, Ctx& ctx) {
  const auto presentation_id = args.get<std::string>("presentationId");
  return dispatch::read_reply(ctx, [&](db::Connection& c) {
    return dispatch::list_reply([&](auto&& emit) {
      // `st` is the running statement, so the row is mapped inside the callback, while the
      // statement still stands on it.
      resolve_products(c, presentation_id, [&](const db::Statement& st) { emit(products::map_product_row(st)); });
    });
  });
}

// The strings are what callers use, so renaming a function changes nothing for them. A new handler
// needs an entry here, since the functions are in an unnamed namespace.
constexpr dispatch::HandlerEntry kCommands[] = {
    {"presentations_list", presentations_list},
    {"presentations_create", presentations_create},
    {"presentations_rename", presentations_rename},
    {"presentations_delete", presentations_delete},
    {"project_scheme_get_active", project_scheme_get_active},
    {"project_scheme_set_active", project_scheme_set_active},
    {"presentations_get_rooms", presentations_get_rooms},
    {"presentations_set_room", presentations_set_room},
    {"presentations_clear_room", presentations_clear_room},
    {"presentations_resolve", presentations_resolve},
};

}  // namespace

// The span views a constant array with static storage, so it stays valid for the whole run.
std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::presentations
