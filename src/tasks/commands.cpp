/*
 * Turns named command calls into task operations. A handler reads its arguments, checks what it
 * can without the database, runs the operation through read_in or write_in for the chosen scope,
 * and turns the outcome into JSON. Checks that depend on stored rows are left to the operation,
 * which has the connection. The order in which arguments are read and checked decides which error
 * is reported when several are wrong. The table at the end ties command names to handlers, and
 * commands() hands it out.
 */
#include "tasks/commands.h"

#include <optional>
#include <string>
#include <vector>

#include "dispatch/rows_reply.h"
#include "dispatch/rules.h"
#include "error/app_error.h"
#include "json/record.h"
#include "tasks/checks.h"
#include "tasks/fields.h"
#include "tasks/groups.h"
#include "tasks/items/attributes.h"
#include "tasks/items/field_values.h"
#include "tasks/items/queries.h"
#include "tasks/items/tasks.h"
#include "tasks/lists.h"
#include "tasks/scope.h"
#include "tasks/snapshot.h"

namespace mosk::tasks {

namespace {

using dispatch::Args;
using dispatch::Ctx;
using dispatch::Write;
using Ids = std::vector<std::string>;

// Create and rename share one message per kind, so both refuse an empty name in the same words.
constexpr const char* kListNameEmpty = "list name cannot be empty";
constexpr const char* kGroupNameEmpty = "group name cannot be empty";
constexpr const char* kFieldLabelEmpty = "field label cannot be empty";
constexpr const char* kTaskTitleEmpty = "task title cannot be empty";

// ---- lists ------------------------------------------------------------------

Json task_lists_list(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  // The callback's result leaves read_in before it is converted, so building the JSON does not use
  // the connection.
  return json::to_value(read_in(ctx, scope, [](db::Connection& c) { return lists::list_task_lists(c); }));
}

Json task_lists_create(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  // Checked before write_in, so a refused name starts no write. The operation gets what
  // require_name returns, not the raw argument.
  const auto name = rules::require_name(args.get<std::string>("name"), kListNameEmpty);
  // The lambda captures locals by reference. That holds because write_in returns the lambda's
  // result, so it has run before the locals go out of scope.
  return json::to_value(write_in(ctx, scope, [&](Write& w) { return lists::create_task_list(w, name); }));
}

Json task_lists_rename(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  // The argument is "newName" here but "name" on create; callers depend on both spellings.
  const auto name = rules::require_name(args.get<std::string>("newName"), kListNameEmpty);
  return json::to_value(write_in(ctx, scope, [&](Write& w) { return lists::rename_task_list(w, id, name); }));
}

Json task_lists_set_view_config(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  const auto config = args.get<std::string>("viewConfig");
  // The parsed value is dropped, as the call is made only for its refusal. The operation receives
  // the original text, with its spacing and key order unchanged. The message says "view_config",
  // while the argument is "viewConfig".
  require_json_object(config, "view_config");
  return json::to_value(
      write_in(ctx, scope, [&](Write& w) { return lists::set_task_list_view_config(w, id, config); }));
}

Json task_lists_reorder(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  // The ids are passed on as received; whether they match the saved lists can be judged only with
  // the connection at hand.
  const auto ordered = args.get<Ids>("orderedIds");
  return json::to_value(write_in(ctx, scope, [&](Write& w) { return lists::reorder_task_lists(w, ordered); }));
}

Json task_lists_delete(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  // This lambda returns nothing, so there is no row to convert and the command answers with JSON
  // null.
  write_in(ctx, scope, [&](Write& w) { lists::delete_task_list(w, id); });
  return nullptr;
}

// ---- groups -----------------------------------------------------------------

Json task_groups_list(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  // The list id is not checked here; the operation receives it as sent.
  const auto list_id = args.get<std::string>("listId");
  return json::to_value(
      read_in(ctx, scope, [&](db::Connection& c) { return groups::list_task_groups(c, list_id); }));
}

Json task_groups_create(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto list_id = args.get<std::string>("listId");
  // The list id has been read by now, so a fault in it is reported ahead of an empty group name.
  const auto name = rules::require_name(args.get<std::string>("name"), kGroupNameEmpty);
  return json::to_value(
      write_in(ctx, scope, [&](Write& w) { return groups::create_task_group(w, list_id, name); }));
}

Json task_groups_rename(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  // Uses the same check and message as create, so a group cannot be renamed to something create
  // would refuse.
  const auto name = rules::require_name(args.get<std::string>("newName"), kGroupNameEmpty);
  return json::to_value(write_in(ctx, scope, [&](Write& w) { return groups::rename_task_group(w, id, name); }));
}

Json task_groups_set_collapsed(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  // The caller sends the wanted state, not a request to toggle, so repeating the call asks for the
  // same state again.
  const auto collapsed = args.get<bool>("collapsed");
  return json::to_value(
      write_in(ctx, scope, [&](Write& w) { return groups::set_task_group_collapsed(w, id, collapsed); }));
}

Json task_groups_reorder(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  // The list id goes along with the order, so the operation knows which list's groups the ids are
  // meant to cover.
  const auto list_id = args.get<std::string>("listId");
  const auto ordered = args.get<Ids>("orderedIds");
  return json::to_value(
      write_in(ctx, scope, [&](Write& w) { return groups::reorder_task_groups(w, list_id, ordered); }));
}

Json task_groups_delete(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  // As with lists, a deletion has no row to return; a failure shows as an exception, not in the
  // reply.
  write_in(ctx, scope, [&](Write& w) { groups::delete_task_group(w, id); });
  return nullptr;
}

// ---- fields -----------------------------------------------------------------

Json task_fields_list(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  // list_task_fields filters by list id alone, so an unknown list gives an empty array and no
  // error.
  const auto list_id = args.get<std::string>("listId");
  return json::to_value(
      read_in(ctx, scope, [&](db::Connection& c) { return fields::list_task_fields(c, list_id); }));
}

Json task_fields_create(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto list_id = args.get<std::string>("listId");
  // The label stays raw until the other arguments are read, so a fault in one of those is reported
  // ahead of an empty label.
  const auto raw_label = args.get<std::string>("label");
  const auto type = args.get<std::string>("fieldType");
  const auto given = args.get_opt<std::string>("options");
  const auto label = rules::require_name(raw_label, kFieldLabelEmpty);
  // Must come before default_options, which answers "{}" for a type it does not know and so would
  // not reveal a bad one.
  fields::require_field_type(type);
  // Options left out become the type's default, {"choices":[]} for "single_select" and "{}" for a
  // type without choices. Given text is kept as sent, even when it is an empty string, which then
  // fails the check below.
  const std::string options = given ? *given : fields::default_options(type);
  // create_task_field does not repeat the type and options checks, so both have to pass before the
  // write starts.
  fields::validate_field_options(type, options);
  return json::to_value(
      write_in(ctx, scope, [&](Write& w) { return fields::create_task_field(w, list_id, label, type, options); }));
}

Json task_fields_rename(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  // Only the label changes. The key made at creation stays, so a field "Cost" renamed to "Price"
  // keeps the key "cost".
  const auto label = rules::require_name(args.get<std::string>("newLabel"), kFieldLabelEmpty);
  return json::to_value(write_in(ctx, scope, [&](Write& w) { return fields::rename_task_field(w, id, label); }));
}

Json task_fields_set_options(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  // Not validated here, because the rules depend on the field's type. That is stored in the row,
  // so set_task_field_options reads it and checks inside the write.
  const auto options = args.get<std::string>("options");
  return json::to_value(
      write_in(ctx, scope, [&](Write& w) { return fields::set_task_field_options(w, id, options); }));
}

Json task_fields_reorder(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto list_id = args.get<std::string>("listId");
  // Compared inside the write with the live fields of this list, so the ids of deleted fields do
  // not belong in it.
  const auto ordered = args.get<Ids>("orderedIds");
  return json::to_value(
      write_in(ctx, scope, [&](Write& w) { return fields::reorder_task_fields(w, list_id, ordered); }));
}

Json task_fields_delete(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  // The row stays in the table with deleted_at set; listing the fields and testing for a taken key
  // both pass over it afterwards.
  write_in(ctx, scope, [&](Write& w) { fields::delete_task_field(w, id); });
  return nullptr;
}


// ---- tasks ------------------------------------------------------------------

using Text = std::optional<std::string>;

Json tasks_list(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto list_id = args.get<std::string>("listId");
  // rows_reply is given the connection itself, so it has to run inside the callback. What it
  // returns is already the reply and needs no to_value.
  return read_in(ctx, scope, [&](db::Connection& c) {
    return dispatch::rows_reply(c, items::list_tasks_sql(), items::row_to_task, list_id);
  });
}

Json tasks_create(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto list_id = args.get<std::string>("listId");
  // Held raw until both optional ids are read, so the title is checked only after the arguments
  // themselves have been accepted.
  const auto raw_title = args.get<std::string>("title");
  const auto group_id = args.get_opt<std::string>("groupId");
  const auto parent_task_id = args.get_opt<std::string>("parentTaskId");
  const auto title = rules::require_name(raw_title, kTaskTitleEmpty);
  // A group, a parent or neither may be given, but not both. Only their presence is tested here,
  // not whether the ids exist.
  if (group_id && parent_task_id)
    throw AppError::invalid("a subtask cannot have a group; it renders under its parent");
  return json::to_value(write_in(
      ctx, scope, [&](Write& w) { return items::create_task(w, list_id, title, group_id, parent_task_id); }));
}

Json tasks_rename(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  // The title follows the same rule as on create, and the check again comes before the write.
  const auto title = rules::require_name(args.get<std::string>("newTitle"), kTaskTitleEmpty);
  return json::to_value(write_in(ctx, scope, [&](Write& w) { return items::rename_task(w, id, title); }));
}

Json tasks_move_to_list(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  // Neither id is checked here; finding the task and the destination list needs the store that the
  // scope selects.
  const auto dest = args.get<std::string>("destListId");
  return json::to_value(write_in(ctx, scope, [&](Write& w) { return items::move_task_to_list(w, id, dest); }));
}

Json tasks_set_group(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  // The group is optional: without one, set_task_group receives an empty optional, not an empty
  // string.
  const auto group_id = args.get_opt<std::string>("groupId");
  return json::to_value(write_in(ctx, scope, [&](Write& w) { return items::set_task_group(w, id, group_id); }));
}

Json tasks_reorder(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto list_id = args.get<std::string>("listId");
  // The optional parent goes along with the list id, so the operation can tell which tasks the
  // order is for.
  const auto parent_task_id = args.get_opt<std::string>("parentTaskId");
  const auto ordered = args.get<Ids>("orderedIds");
  return json::to_value(
      write_in(ctx, scope, [&](Write& w) { return items::reorder_tasks(w, list_id, parent_task_id, ordered); }));
}

Json tasks_delete(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  // Whatever else a deletion involves is left to delete_task; this handler passes the id and
  // answers null.
  write_in(ctx, scope, [&](Write& w) { items::delete_task(w, id); });
  return nullptr;
}

// ---- task attributes ----------------------------------------------------------

Json tasks_set_done(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  // Like the collapsed flag of a group, this is the wanted state, so a repeated call does not flip
  // it back.
  const auto done = args.get<bool>("done");
  return json::to_value(write_in(ctx, scope, [&](Write& w) { return items::set_done(w, id, done); }));
}

Json tasks_set_notes(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  // Notes may be missing. The operation gets the helper's result, not the raw text, so missing and
  // given notes take one path.
  const Text notes = rules::trimmed_or_null(args.get_opt<std::string>("notes"));
  return json::to_value(write_in(ctx, scope, [&](Write& w) { return items::set_notes(w, id, notes); }));
}

Json tasks_set_due_date(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  const Text due_date = args.get_opt<std::string>("dueDate");
  // The date is not trimmed first, unlike notes, so the text checked is exactly the text passed
  // on. The check receives the optional itself and so has to cope with a missing date.
  items::require_due_date(due_date);
  return json::to_value(write_in(ctx, scope, [&](Write& w) { return items::set_due_date(w, id, due_date); }));
}

Json tasks_set_priority(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  const Text priority = args.get_opt<std::string>("priority");
  // Works as for the due date: the value is checked as sent, before the write starts, and may be
  // missing.
  items::require_priority(priority);
  return json::to_value(write_in(ctx, scope, [&](Write& w) { return items::set_priority(w, id, priority); }));
}

Json tasks_set_assignee_name(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  // Treated like notes, through the same helper, with no list of allowed names.
  const Text name = rules::trimmed_or_null(args.get_opt<std::string>("assigneeName"));
  return json::to_value(write_in(ctx, scope, [&](Write& w) { return items::set_assignee_name(w, id, name); }));
}

Json tasks_set_schedule_item(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  const Text item_id = args.get_opt<std::string>("scheduleItemId");
  // The link is tied to the project scope. Testing the scope here refuses a call for the other
  // store before its write begins.
  items::require_project_scope(scope, items::kScheduleLinkSubject);
  return json::to_value(write_in(ctx, scope, [&](Write& w) { return items::set_schedule_item(w, id, item_id); }));
}

Json tasks_set_attachments(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  const auto attachments = args.get<std::string>("attachments");
  // The scope is tested before the content, so a call that is wrong in both ways hears about the
  // scope.
  items::require_project_scope(scope, items::kAttachmentsSubject);
  items::require_attachments(attachments);
  return json::to_value(
      write_in(ctx, scope, [&](Write& w) { return items::set_attachments(w, id, attachments); }));
}

Json tasks_set_field_value(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto id = args.get<std::string>("id");
  const auto field_id = args.get<std::string>("fieldId");
  // Kept as a JSON value, not as text, and not checked here; it is handed on together with the
  // field it is meant for.
  const auto value = args.get<Json>("value");
  return json::to_value(
      write_in(ctx, scope, [&](Write& w) { return items::set_task_field_value(w, id, field_id, value); }));
}

// ---- views --------------------------------------------------------------------

Json tasks_due_or_urgent(const Args& args, Ctx& ctx) {
  // There is no list id, so the result is not tied to one list; the scope alone selects what is
  // searched.
  const auto scope = scope_arg(args);
  return dispatch::reply_of(read_in(ctx, scope, [&](db::Connection& c) {
    // Today is the UTC date, taken once the store is held.
    return items::list_due_or_urgent(c, date_of(ctx.clock()));
  }));
}

Json tasks_snapshot(const Args& args, Ctx& ctx) {
  const auto scope = scope_arg(args);
  const auto list_id = args.get<std::string>("listId");
  const auto group_id = args.get_opt<std::string>("groupId");
  // The clock itself is handed over, not a time read beforehand, so the snapshot can read it while
  // the store is held.
  auto found = read_in(
      ctx, scope, [&](db::Connection& c) { return snapshot::task_list_snapshot(c, list_id, group_id, ctx.clock); });
  // An empty result is answered with null and not with an error; it must be ruled out before the
  // dereference below.
  if (!found) return nullptr;
  return json::to_value(*found);
}

// A handler becomes a command only through its entry here, and the string is the name callers use,
// so renaming a function leaves the command name as it was.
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
    {"tasks_list", tasks_list},
    {"tasks_create", tasks_create},
    {"tasks_rename", tasks_rename},
    {"tasks_move_to_list", tasks_move_to_list},
    {"tasks_set_group", tasks_set_group},
    {"tasks_reorder", tasks_reorder},
    {"tasks_delete", tasks_delete},
    {"tasks_set_done", tasks_set_done},
    {"tasks_set_notes", tasks_set_notes},
    {"tasks_set_due_date", tasks_set_due_date},
    {"tasks_set_priority", tasks_set_priority},
    {"tasks_set_assignee_name", tasks_set_assignee_name},
    {"tasks_set_schedule_item", tasks_set_schedule_item},
    {"tasks_set_attachments", tasks_set_attachments},
    {"tasks_set_field_value", tasks_set_field_value},
    {"tasks_due_or_urgent", tasks_due_or_urgent},
    {"tasks_snapshot", tasks_snapshot},
};

}  // namespace

// The span points into kCommands, which has static storage, so it stays valid for as long as the
// program runs.
std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::tasks
