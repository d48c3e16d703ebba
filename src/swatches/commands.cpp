/*
 * Binds the swatch command names to handlers that the dispatcher can call. Each handler takes its
 * arguments out of Args first, then runs one swatch function on the connection that the dispatch
 * read or write helper supplies, and returns JSON.
 */
#include "swatches/commands.h"

#include <vector>

#include "dispatch/write.h"
#include "json/record.h"
#include "swatches/swatches.h"

namespace mosk::swatches {

namespace {

Json color_swatches_list(const dispatch::Args&, dispatch::Ctx& ctx) {
  return dispatch::read_reply(ctx, [](db::Connection& c) { return list_swatches(c); });
}

Json color_swatch_add(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto hex = args.get<std::string>("hex");
  const auto name = args.get_opt<std::string>("name");
  // The time comes from the write itself, not from a clock read here; rename and reorder do the
  // same.
  return dispatch::write_reply(ctx, [&](dispatch::Write& w) { return add_swatch(w.conn, hex, name, w.now()); });
}

Json color_swatch_rename(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto name = args.get_opt<std::string>("name");
  return dispatch::write_reply(ctx, [&](dispatch::Write& w) { return rename_swatch(w.conn, id, name, w.now()); });
}

Json color_swatch_delete(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  // Deleting has no result to send back, so this uses plain write() and answers null.
  dispatch::write(ctx, [&](dispatch::Write& w) { delete_swatch(w.conn, id); });
  return nullptr;
}

Json color_swatches_reorder(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto ids = args.get<std::vector<std::string>>("orderedIds");
  return dispatch::write_reply(ctx, [&](dispatch::Write& w) { return reorder_swatches(w.conn, ids, w.now()); });
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"color_swatches_list", color_swatches_list},
    {"color_swatch_add", color_swatch_add},
    {"color_swatch_rename", color_swatch_rename},
    {"color_swatch_delete", color_swatch_delete},
    {"color_swatches_reorder", color_swatches_reorder},
};

}  // namespace

// The span stays valid after the call because the table has static storage.
std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::swatches
