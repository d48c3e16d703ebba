/*
 * Turns calls from the interface into operations on the space tree and the room list. A handler
 * reads its arguments first, checks names and kinds that need no database, and only then opens a
 * read or a write through dispatch. The work itself is done by the tree and room functions on the
 * connection they are handed. Handlers hold no state between calls, so what one command leaves for
 * the next is in the database.
 */
#include "spaces/commands.h"

#include <vector>

#include "dispatch/rules.h"
#include "dispatch/write.h"
#include "json/record.h"
#include "spaces/rooms.h"
#include "spaces/tree.h"
#include "util/unicode.h"

namespace mosk::spaces {

namespace {

// Shared by create and rename, so both refuse a blank name with the same text.
constexpr std::string_view kBlankSpaceName = "space name cannot be empty";

// The name is checked before the kind, so a call with both wrong reports the name. Either failure
// comes before the write starts, and nothing has to be undone.
Json spaces_create(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const std::string name = rules::require_name(args.get<std::string>("name"), kBlankSpaceName);
  const auto kind = args.get<std::string>("kind");
  const auto parent_id = args.get_opt<std::string>("parentId");
  require_space_kind(kind);
  return dispatch::write_reply(
      ctx, [&](dispatch::Write& w) { return create_space(w.conn, name, kind, parent_id, w.now()); });
}

Json spaces_list(const dispatch::Args&, dispatch::Ctx& ctx) {
  return dispatch::read_reply(ctx, [](db::Connection& c) { return list_spaces(c); });
}

Json spaces_ancestors(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return ancestors(c, id); });
}

Json spaces_descendants(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return descendants(c, id); });
}

// Replies null rather than a record, so it uses write, where the handlers that return the changed
// data use write_reply.
Json spaces_delete(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  dispatch::write(ctx, [&](dispatch::Write& w) { delete_space(w.conn, id, w.now()); });
  return nullptr;
}

// Without a new parent an empty optional goes on to reparent_space, which has to handle that case;
// nothing about the target is checked here.
Json spaces_reparent(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto new_parent_id = args.get_opt<std::string>("newParentId");
  return dispatch::write_reply(ctx,
                               [&](dispatch::Write& w) { return reparent_space(w.conn, id, new_parent_id, w.now()); });
}

// The position is read as a double, so a fraction such as 1.5 is passed on unrounded.
Json spaces_reorder(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto position = args.get<double>("position");
  return dispatch::write_reply(ctx,
                               [&](dispatch::Write& w) { return set_space_position(w.conn, id, position, w.now()); });
}

Json spaces_set_prefix(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto prefix = args.get_opt<std::string>("prefix");
  return dispatch::write_reply(ctx, [&](dispatch::Write& w) { return set_space_prefix(w.conn, id, prefix, w.now()); });
}

// Applies the same kind check as spaces_create, so a kind refused at creation can't be set later
// either.
Json spaces_set_kind(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto kind = args.get<std::string>("kind");
  require_space_kind(kind);
  return dispatch::write_reply(ctx, [&](dispatch::Write& w) { return set_space_kind(w.conn, id, kind, w.now()); });
}

Json spaces_rename(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const std::string name = rules::require_name(args.get<std::string>("newName"), kBlankSpaceName);
  return dispatch::write_reply(ctx, [&](dispatch::Write& w) { return rename_space(w.conn, id, name, w.now()); });
}

Json room_order_list(const dispatch::Args&, dispatch::Ctx& ctx) {
  return dispatch::read_reply(ctx, [](db::Connection& c) { return list_room_order(c); });
}

// The old order is deleted and the new one written in one transaction, so a
// save that fails part-way (a room named twice) keeps the earlier order.
Json room_order_save(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto rooms = args.get<std::vector<std::string>>("orderedRooms");
  return dispatch::write_reply(ctx, [&](dispatch::Write& w) { return save_room_order(w.conn, rooms); });
}

// A blank new name is refused before the two names are compared, so it fails whatever the old name
// is. Given " Hall " and "Hall", the trimmed old name equals the new one and the reply is null
// without a write. "Hall" to "hall" differs in a byte and does go through rename_room.
Json room_rename(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto old_arg = args.get<std::string>("oldName");
  const std::string new_name = rules::require_name(args.get<std::string>("newName"), "room name cannot be empty");
  const std::string old_name(trim(old_arg));
  // Nothing to do, and nothing looked at, when the name stays byte for byte.
  if (new_name == old_name) return nullptr;
  // The lambda captures the names by reference, so it must run before this handler returns.
  dispatch::write(ctx, [&](dispatch::Write& w) { rename_room(w.conn, old_name, new_name); });
  return nullptr;
}

// Pairs the name a caller uses with its handler; a handler without a row here can't be reached
// through commands().
constexpr dispatch::HandlerEntry kCommands[] = {
    {"spaces_create", spaces_create},
    {"spaces_list", spaces_list},
    {"spaces_ancestors", spaces_ancestors},
    {"spaces_descendants", spaces_descendants},
    {"spaces_delete", spaces_delete},
    {"spaces_reparent", spaces_reparent},
    {"spaces_reorder", spaces_reorder},
    {"spaces_set_prefix", spaces_set_prefix},
    {"spaces_set_kind", spaces_set_kind},
    {"spaces_rename", spaces_rename},
    {"room_order_list", room_order_list},
    {"room_order_save", room_order_save},
    {"room_rename", room_rename},
};

}  // namespace

// The span points into a constant with static storage, so it stays valid for the whole run.
std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::spaces
