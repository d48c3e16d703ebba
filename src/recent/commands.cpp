/*
 * Connects the recent-projects list to the command dispatcher through a table that pairs each
 * command name with a handler. A handler takes the configuration folder from the context, calls
 * the store and turns the outcome into JSON; it keeps no state, and an error thrown by the store
 * passes through it.
 */
#include "recent/commands.h"

#include "json/record.h"
#include "recent/store.h"

namespace mosk::recent {

namespace {

Json recent_list(const dispatch::Args&, dispatch::Ctx& ctx) {
  return json::to_value(list_entries(ctx.shell.config_dir()));
}

Json recent_remove(const dispatch::Args& args, dispatch::Ctx& ctx) {
  remove_entry(ctx.shell.config_dir(), args.get_path("path").text());
  return nullptr;
}

Json recent_clear(const dispatch::Args&, dispatch::Ctx& ctx) {
  clear(ctx.shell.config_dir());
  return nullptr;
}

// Which recent project a file dropped from outside is: the interface knows
// only its name and size.
Json recent_resolve_dropped(const dispatch::Args& args, dispatch::Ctx& ctx) {
  auto name = args.get<std::string>("name");
  auto size = args.get<uint64_t>("size");
  auto path = resolve_dropped(ctx.shell.config_dir(), name, size);
  // No match is answered with null, not an error.
  if (!path) return nullptr;
  return *path;
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"recent_list", recent_list},
    {"recent_remove", recent_remove},
    {"recent_clear", recent_clear},
    {"recent_resolve_dropped", recent_resolve_dropped},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::recent
