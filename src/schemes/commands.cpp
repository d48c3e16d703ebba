/*
 * Connects the scheme commands' names to the functions in schemes.h. Each handler reads its
 * arguments first, then passes a lambda to a dispatch read or write, which supplies the connection
 * or Write that the lambda works on. Whatever the schemes function returns becomes the Json reply.
 * The handlers keep no state between calls, and callers reach them through the table that
 * commands() returns.
 */
#include "schemes/commands.h"

#include "dispatch/rules.h"
#include "dispatch/write.h"
#include "json/record.h"
#include "schemes/schemes.h"

namespace mosk::schemes {

namespace {

constexpr std::string_view kBlankName = "scheme name cannot be empty";

Json schemes_list(const dispatch::Args&, dispatch::Ctx& ctx) {
  return dispatch::read_reply(ctx, [](db::Connection& c) { return list_schemes(c); });
}

Json schemes_list_for_room(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto room = args.get_opt<std::string>("room");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return list_for_room(c, room); });
}

Json schemes_create(const dispatch::Args& args, dispatch::Ctx& ctx) {
  // The name is checked before the write starts, so a refused name never reaches the database.
  // create_scheme does no trimming or blank check itself and stores what it is given.
  const std::string name = rules::require_name(args.get<std::string>("name"), kBlankName);
  const auto room = args.get_opt<std::string>("room");
  return dispatch::write_reply(ctx, [&](dispatch::Write& w) { return create_scheme(w, name, room); });
}

Json schemes_rename(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const std::string name = rules::require_name(args.get<std::string>("newName"), kBlankName);
  return dispatch::write_reply(ctx, [&](dispatch::Write& w) { return rename_scheme(w, id, name); });
}

Json schemes_delete_preview(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  // Replies with the count alone. It is the same query that delete_scheme runs, so the number
  // matches what a deletion on unchanged data would take along.
  return dispatch::read(ctx, [&](db::Connection& c) { return exclusive_product_ids(c, id).size(); });
}

Json schemes_delete(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  dispatch::write(ctx, [&](dispatch::Write& w) { delete_scheme(w, id); });
  return nullptr;
}

Json schemes_get_active(const dispatch::Args&, dispatch::Ctx& ctx) {
  return dispatch::read_reply(ctx, [](db::Connection& c) { return get_active(c); });
}

Json schemes_set_active(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  // set_active receives only the connection, not the Write, so it adds no change-log row.
  return dispatch::write_reply(ctx, [&](dispatch::Write& w) { return set_active(w.conn, id); });
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"schemes_list", schemes_list},
    {"schemes_list_for_room", schemes_list_for_room},
    {"schemes_create", schemes_create},
    {"schemes_rename", schemes_rename},
    {"schemes_delete_preview", schemes_delete_preview},
    {"schemes_delete", schemes_delete},
    {"schemes_get_active", schemes_get_active},
    {"schemes_set_active", schemes_set_active},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::schemes
