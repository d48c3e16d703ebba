/*
 * Connects the project fact readers to their command names. Each handler ignores its arguments and
 * gives dispatch::read_reply a reader to run on the connection; kCommands is the table that
 * commands() hands out.
 */
#include "facts/commands.h"

#include "dispatch/write.h"
#include "facts/facts.h"
#include "facts/tool_facts.h"

namespace mosk::project_facts {

namespace {

Json project_tool_deadlines(const dispatch::Args&, dispatch::Ctx& ctx) {
  // The clock is read once, before the read starts, so the whole reply uses one date.
  const Date today = date_of(ctx.clock());
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return tool_deadlines(c, today); });
}

Json project_tool_presence(const dispatch::Args&, dispatch::Ctx& ctx) {
  return dispatch::read_reply(ctx, tool_presence);
}

Json project_home_snapshot(const dispatch::Args&, dispatch::Ctx& ctx) {
  const Timestamp now = ctx.clock();
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return build_home_snapshot(c, now); });
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"project_home_snapshot", project_home_snapshot},
    {"project_tool_deadlines", project_tool_deadlines},
    {"project_tool_presence", project_tool_presence},
};

}  // namespace

// The span stays valid because the array it views has static storage.
std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::project_facts
