/*
 * Serves the settings commands by resolving the file's path, creating its folder if needed, and
 * passing the arguments to the settings functions, whose errors leave here as text failures.
 */
#include "settings/commands.h"

#include <filesystem>

#include "dispatch/failure.h"
#include "settings/settings.h"

namespace mosk::settings {

namespace {

// The settings file, with the folder resolved (and created) first.
std::filesystem::path settings_file(const dispatch::Ctx& ctx) {
  try {
    return settings_dir(ctx.shell) / kFileName;
  } catch (const Error& e) {
    throw dispatch::TextFailure(e.what());
  }
}

// The reply is JSON text inside a string: a stored true comes back as the four characters true.
Json settings_get(const dispatch::Args& args, dispatch::Ctx& ctx) {
  auto key = args.get<std::string>("key");
  return get_text(settings_file(ctx), key);
}

Json settings_set(const dispatch::Args& args, dispatch::Ctx& ctx) {
  auto key = args.get<std::string>("key");
  auto value = args.get<std::string>("value");
  Json parsed;
  try {
    parsed = set_json_value(settings_file(ctx), key, value);
  } catch (const Error& e) {
    throw dispatch::TextFailure(e.what());
  }
  // Reached only once set_json_value has returned, so a refused or failed write sends no event.
  // Listeners get the parsed value, not the text that was passed in.
  ctx.shell.emit("settings:changed", Json{{"key", key}, {"value", parsed}});
  return nullptr;
}

Json settings_file_state(const dispatch::Args&, dispatch::Ctx& ctx) {
  return file_state(settings_file(ctx));
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"settings_get", settings_get},
    {"settings_set", settings_set},
    {"settings_file_state", settings_file_state},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::settings
