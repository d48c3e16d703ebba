#include "tasks/commands.h"

#include <string>
#include <vector>

#include "dispatch/rules.h"
#include "json/record.h"
#include "tasks/checks.h"
#include "tasks/fields.h"
#include "tasks/groups.h"
#include "tasks/lists.h"
#include "tasks/scope.h"

namespace mosk::tasks {

namespace {

using dispatch::Args;
using dispatch::Ctx;
using dispatch::Write;
using Ids = std::vector<std::string>;

constexpr const char* kListNameEmpty = "list name cannot be empty";
constexpr const char* kGroupNameEmpty = "group name cannot be empty";
constexpr const char* kFieldLabelEmpty = "field label cannot be empty";

// ---- lists ------------------------------------------------------------------

Json task_lists_list(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  return json::to_value(read_in(ctx, scope, [](db::Connection& c) { return lists::list_task_lists(c); }));
}

Json task_lists_create(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto name = rules::require_name(args.get<std::string>("name"), kListNameEmpty);
  return json::to_value(write_in(ctx, scope, [&](Write& w) { return lists::create_task_list(w, name); }));
}

Json task_lists_rename(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  const auto name = rules::require_name(args.get<std::string>("newName"), kListNameEmpty);
  return json::to_value(write_in(ctx, scope, [&](Write& w) { return lists::rename_task_list(w, id, name); }));
}

Json task_lists_set_view_config(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  const auto config = args.get<std::string>("viewConfig");
  require_json_object(config, "view_config");
  return json::to_value(
      write_in(ctx, scope, [&](Write& w) { return lists::set_task_list_view_config(w, id, config); }));
}

Json task_lists_reorder(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto ordered = args.get<Ids>("orderedIds");
  return json::to_value(write_in(ctx, scope, [&](Write& w) { return lists::reorder_task_lists(w, ordered); }));
}

Json task_lists_delete(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  write_in(ctx, scope, [&](Write& w) { lists::delete_task_list(w, id); });
  return nullptr;
}

// ---- groups -----------------------------------------------------------------

Json task_groups_list(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto list_id = args.get<std::string>("listId");
  return json::to_value(
      read_in(ctx, scope, [&](db::Connection& c) { return groups::list_task_groups(c, list_id); }));
}

Json task_groups_create(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto list_id = args.get<std::string>("listId");
  const auto name = rules::require_name(args.get<std::string>("name"), kGroupNameEmpty);
  return json::to_value(
      write_in(ctx, scope, [&](Write& w) { return groups::create_task_group(w, list_id, name); }));
}

Json task_groups_rename(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  const auto name = rules::require_name(args.get<std::string>("newName"), kGroupNameEmpty);
  return json::to_value(write_in(ctx, scope, [&](Write& w) { return groups::rename_task_group(w, id, name); }));
}

Json task_groups_set_collapsed(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  const auto collapsed = args.get<bool>("collapsed");
  return json::to_value(
      write_in(ctx, scope, [&](Write& w) { return groups::set_task_group_collapsed(w, id, collapsed); }));
}

Json task_groups_reorder(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto list_id = args.get<std::string>("listId");
  const auto ordered = args.get<Ids>("orderedIds");
  return json::to_value(
      write_in(ctx, scope, [&](Write& w) { return groups::reorder_task_groups(w, list_id, ordered); }));
}

Json task_groups_delete(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  write_in(ctx, scope, [&](Write& w) { groups::delete_task_group(w, id); });
  return nullptr;
}

// ---- fields -----------------------------------------------------------------

Json task_fields_list(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto list_id = args.get<std::string>("listId");
  return json::to_value(
      read_in(ctx, scope, [&](db::Connection& c) { return fields::list_task_fields(c, list_id); }));
}

Json task_fields_create(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto list_id = args.get<std::string>("listId");
  const auto raw_label = args.get<std::string>("label");
  const auto type = args.get<std::string>("fieldType");
  const auto given = args.get_opt<std::string>("options");
  const auto label = rules::require_name(raw_label, kFieldLabelEmpty);
  fields::require_field_type(type);
  const std::string options = given ? *given : fields::default_options(type);
  fields::validate_field_options(type, options);
  return json::to_value(
      write_in(ctx, scope, [&](Write& w) { return fields::create_task_field(w, list_id, label, type, options); }));
}

Json task_fields_rename(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  const auto label = rules::require_name(args.get<std::string>("newLabel"), kFieldLabelEmpty);
  return json::to_value(write_in(ctx, scope, [&](Write& w) { return fields::rename_task_field(w, id, label); }));
}

Json task_fields_set_options(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  const auto options = args.get<std::string>("options");
  return json::to_value(
      write_in(ctx, scope, [&](Write& w) { return fields::set_task_field_options(w, id, options); }));
}

Json task_fields_reorder(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto list_id = args.get<std::string>("listId");
  const auto ordered = args.get<Ids>("orderedIds");
  return json::to_value(
      write_in(ctx, scope, [&](Write& w) { return fields::reorder_task_fields(w, list_id, ordered); }));
}

Json task_fields_delete(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  write_in(ctx, scope, [&](Write& w) { fields::delete_task_field(w, id); });
  return nullptr;
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"task_lists_list", task_lists_list},
    {"task_lists_create", task_lists_create},
    {"task_lists_rename", task_lists_rename},
    {"task_lists_set_view_config", task_lists_set_view_config},
    {"task_lists_reorder", task_lists_reorder},
    {"task_lists_delete", task_lists_delete},
    {"task_groups_list", task_groups_list},
    {"task_groups_create", task_groups_create},
    {"task_groups_rename", task_groups_rename},
    {"task_groups_set_collapsed", task_groups_set_collapsed},
    {"task_groups_reorder", task_groups_reorder},
    {"task_groups_delete", task_groups_delete},
    {"task_fields_list", task_fields_list},
    {"task_fields_create", task_fields_create},
    {"task_fields_rename", task_fields_rename},
    {"task_fields_set_options", task_fields_set_options},
    {"task_fields_reorder", task_fields_reorder},
    {"task_fields_delete", task_fields_delete},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::tasks
