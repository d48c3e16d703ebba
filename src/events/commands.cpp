/*
 * Exposes the change count as a command: the `since` argument is read first, the counting runs on
 * the open project's connection, and the result is turned into JSON afterwards.
 */
#include "events/commands.h"

#include "state/project_access.h"
#include "events/change_log.h"

namespace mosk::events {

namespace {

Json events_changes_since(const dispatch::Args& args, dispatch::Ctx& ctx) {
  auto since = args.get<std::string>("since");
  auto reply = state::with_conn(ctx.states.app, [&](db::Connection& conn) { return changes_since(conn, since); });
  return json::to_value(reply);
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"events_changes_since", events_changes_since},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::events
