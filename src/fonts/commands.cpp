/*
 * Adapts the font store and download functions to named commands. Each handler pulls its arguments
 * out by name, calls one function with the shell and turns the result into JSON. Handlers catch
 * nothing, so what those functions throw passes on to whoever called the handler.
 */
#include "fonts/commands.h"

#include <string>

#include "fonts/download.h"
#include "fonts/store.h"
#include "json/record.h"

namespace mosk::fonts {

namespace {

using dispatch::Args;
using dispatch::Ctx;

Json fonts_catalog_get(const Args&, Ctx& ctx) { return json::to_value(read_catalog(ctx.shell)); }

Json fonts_manifest_get(const Args&, Ctx& ctx) { return json::to_value(load_manifest(ctx.shell)); }

Json fonts_dirs_get(const Args&, Ctx& ctx) { return json::to_value(dirs_get(ctx.shell)); }

Json font_delete(const Args& args, Ctx& ctx) {
  delete_font(ctx.shell, args.get<std::string>("id"));
  return nullptr;
}

Json font_download(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto variant = args.get<std::string>("variant");
  download(ctx.shell, id, variant, ctx.clock);
  // Null only marks the end of the call; progress and completion are told through events that
  // download emits.
  return nullptr;
}

Json font_load_for_family(const Args& args, Ctx& ctx) {
  return json::to_value(load_for_family(ctx.shell, args.get<std::string>("id")));
}

Json font_menu_get(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto url = args.get<std::string>("downloadUrl");
  // Already a data URL string, so it becomes JSON without json::to_value.
  return menu_font(ctx.shell, id, url);
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"fonts_catalog_get", fonts_catalog_get},
    {"fonts_manifest_get", fonts_manifest_get},
    {"fonts_dirs_get", fonts_dirs_get},
    {"font_delete", font_delete},
    {"font_download", font_download},
    {"font_load_for_family", font_load_for_family},
    {"font_menu_get", font_menu_get},
};

}  // namespace

// The span views a static array, so it stays valid for the whole run.
std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::fonts
