/*
 * Answers the four general-notes commands by passing their arguments to the notes operations.
 * Listing goes through with_conn, which takes the store's lock without a transaction, while the
 * changes go through the overhead write path. Results are turned into JSON only after the lock has
 * been released.
 */
#include "tasks/overhead/commands.h"

#include <string>

#include "dispatch/rules.h"
#include "json/record.h"
#include "tasks/overhead/notes.h"
#include "tasks/overhead/store.h"

namespace mosk::overhead_tasks {

namespace {

using dispatch::Args;
using dispatch::Ctx;
using dispatch::Write;

constexpr const char* kBodyEmpty = "note body cannot be empty";

Json notes_list(const Args&, Ctx& ctx) {
  return json::to_value(with_conn(ctx.states.overhead_tasks, [](db::Connection& c) { return notes::list_notes(c); }));
}

Json notes_create(const Args& args, Ctx& ctx) {
  // Checked before the store is taken, so an empty body gets this message even when the overhead
  // store is not open.
  const auto body = rules::require_name(args.get<std::string>("body"), kBodyEmpty);
  return json::to_value(overhead_tasks::write(ctx, [&](Write& w) { return notes::create_note(w, body); }));
}

Json notes_update(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto body = rules::require_name(args.get<std::string>("body"), kBodyEmpty);
  return json::to_value(overhead_tasks::write(ctx, [&](Write& w) { return notes::update_note(w, id, body); }));
}

Json notes_delete(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  overhead_tasks::write(ctx, [&](Write& w) { notes::delete_note(w, id); });
  // A deletion has no result to show; the caller receives JSON null.
  return nullptr;
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"notes_list", notes_list},
    {"notes_create", notes_create},
    {"notes_update", notes_update},
    {"notes_delete", notes_delete},
};

}  // namespace

// The span points into kCommands, which has static storage, so it stays valid for the whole run.
std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::overhead_tasks
