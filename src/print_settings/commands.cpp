/*
 * Answers the two print-settings commands by moving one settings record between the JSON of the
 * call and its stored text. Each handler reads its arguments before it asks for the connection, so
 * a call with bad arguments never gets as far as the database.
 */
#include "print_settings/commands.h"

#include "db/project_access.h"
#include "json/record.h"
#include "print_settings/store.h"

namespace mosk::print_settings {

namespace {

Json project_print_settings_get(const dispatch::Args& args, dispatch::Ctx& ctx) {
  args.get<std::string>("projectId");
  auto settings = db::with_conn(ctx.states.app, [](db::Connection& conn) { return read_stored(conn); });
  // Having nothing stored is no failure: the caller gets JSON null and can tell it from a record.
  if (!settings) return nullptr;
  return json::to_value(*settings);
}

Json project_print_settings_set(const dispatch::Args& args, dispatch::Ctx& ctx) {
  args.get<std::string>("projectId");
  auto settings = args.get<records::SpecPrintSettings>("settings");
  // Written before the lock is taken: the lock covers the update alone.
  std::string text = json::to_text(settings);
  db::with_conn(ctx.states.app, [&](db::Connection& conn) { store_text(conn, text); });
  return nullptr;
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"project_print_settings_get", project_print_settings_get},
    {"project_print_settings_set", project_print_settings_set},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::print_settings
