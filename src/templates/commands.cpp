/*
 * Exposes the project templates as commands, each a thin step from the call's arguments to one
 * template operation and back to JSON. The handlers take no store lock of their own; they pass on
 * only the shell.
 */
#include "templates/commands.h"

#include <string>

#include "json/record.h"
#include "templates/project_templates.h"

namespace mosk::templates {

namespace {

using dispatch::Args;
using dispatch::Ctx;

Json templates_list(const Args&, Ctx& ctx) { return json::to_value(list_templates(ctx.shell)); }

Json template_get(const Args& args, Ctx& ctx) {
  return json::to_value(get_template(ctx.shell, args.get<std::string>("id")));
}

Json template_save(const Args& args, Ctx& ctx) {
  // The whole template is parsed from the arguments first, so a malformed one is rejected before
  // save_template runs.
  return json::to_value(save_template(ctx.shell, args.get<Template>("template")));
}

Json template_delete(const Args& args, Ctx& ctx) {
  delete_template(ctx.shell, args.get<std::string>("id"));
  return nullptr;
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"templates_list", templates_list},
    {"template_get", template_get},
    {"template_save", template_save},
    {"template_delete", template_delete},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::templates
