/*
 * Turns named commands into calls on the field functions. A handler takes its arguments out of
 * Args, runs one operation in a read or write callback and returns the result as Json. Checks that
 * need no stored row run before the write is opened, while those that depend on stored data happen
 * inside it. Product and alternative values share two helpers that differ only in owner kind and
 * argument name. The table near the end ties command names to handlers, and commands() is the one
 * function visible outside.
 */
#include "fields/commands.h"

#include <string>
#include <vector>

#include "dispatch/rules.h"
#include "dispatch/write.h"
#include "fields/bundles.h"
#include "fields/field_defs.h"
#include "fields/membership.h"
#include "fields/unit_convert.h"
#include "fields/value_store.h"
#include "json/record.h"

namespace mosk::field_defs {

namespace {

using value_store::FieldValueOwner;

Json field_defs_list(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto scope = args.get<std::string>("scope");
  const auto include_core = args.get<bool>("includeCore");
  // list_field_defs does not check the scope: an unknown one would give an empty list, or just the
  // core fields with includeCore, instead of a refusal.
  validate_scope(scope);
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return list_field_defs(c, scope, include_core); });
}

Json field_defs_create(const dispatch::Args& args, dispatch::Ctx& ctx) {
  // The braces fill NewFieldDef by position, so the order here must follow the struct. Scope,
  // label and type are all strings, and swapping two of them would still compile.
  NewFieldDef def{args.get<std::string>("scope"),         args.get<std::string>("label"),
                  args.get<std::string>("fieldType"),     args.get_opt<std::string>("unit"),
                  args.get_opt<std::string>("options"),   args.get<bool>("goalBearing"),
                  args.get_opt<double>("tolerancePct")};
  // Changes def as well as checking it: the label is trimmed and missing options are filled in. It
  // must run before create_field_def, which dereferences def.options without a test.
  check_new_field_def(def);
  return dispatch::write_reply(ctx, [&](dispatch::Write& w) { return create_field_def(w, def); });
}

Json field_defs_update(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  // Filled by position like NewFieldDef. An argument that was not sent stays empty and leaves its
  // column alone; unit and tolerance come through clearable, which can also tell "not sent" from
  // an explicit null.
  FieldDefChanges changes{args.get_opt<std::string>("label"), args.get<records::FieldDefClearable>("clearable"),
                          args.get_opt<std::string>("options"), args.get_opt<bool>("goalBearing"),
                          args.get_opt<double>("position")};
  // Only a label that was sent is trimmed and checked. Options and unit cannot be checked yet,
  // because their rules depend on the stored type and unit that update_field_def reads inside the
  // write.
  if (changes.label) changes.label = rules::require_name(*changes.label, "field label cannot be empty");
  return dispatch::write_reply(ctx, [&](dispatch::Write& w) { return update_field_def(w, id, changes); });
}

Json field_defs_delete(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  dispatch::write(ctx, [&](dispatch::Write& w) { delete_field_def(w, id); });
  return nullptr;
}

Json field_defs_set_display_unit(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto unit = args.get_opt<std::string>("unit");
  // Refuses a bad unit before the write is opened. No unit passes, since that is how the display
  // unit is cleared.
  check_display_unit(unit);
  // Hands over the connection and the time instead of the Write itself, so set_display_unit has
  // nothing to log with.
  return dispatch::write_reply(ctx, [&](dispatch::Write& w) { return set_display_unit(w.conn, id, unit, w.now()); });
}

Json field_def_value_count(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto id = args.get<std::string>("fieldDefId");
  return dispatch::read(ctx, [&](db::Connection& c) { return unit_convert::count_field_values(c, id); });
}

Json field_bundles_add_standard(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto product_id = args.get<std::string>("productId");
  const auto category = args.get<std::string>("category");
  return dispatch::write_reply(
      ctx, [&](dispatch::Write& w) { return field_bundles::add_standard_bundle(w, product_id, category); });
}

Json product_fields_list(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto product_id = args.get<std::string>("productId");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return membership::list_product_fields(c, product_id); });
}

Json product_fields_list_all(const dispatch::Args&, dispatch::Ctx& ctx) {
  return dispatch::read_reply(ctx, [](db::Connection& c) { return membership::list_all_product_fields(c); });
}

Json product_fields_add(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto product_id = args.get<std::string>("productId");
  const auto field_def_id = args.get<std::string>("fieldDefId");
  return dispatch::write_reply(
      ctx, [&](dispatch::Write& w) { return membership::add_product_field(w, product_id, field_def_id); });
}

Json product_fields_remove(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto product_id = args.get<std::string>("productId");
  const auto field_def_id = args.get<std::string>("fieldDefId");
  return dispatch::write_reply(
      ctx, [&](dispatch::Write& w) { return membership::remove_product_field(w, product_id, field_def_id); });
}

Json product_fields_reorder(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto product_id = args.get<std::string>("productId");
  // The array's order is the new order: ["b", "a"] puts b at position 1 and a at position 2.
  const auto ids = args.get<std::vector<std::string>>("orderedFieldDefIds");
  return dispatch::write_reply(
      ctx, [&](dispatch::Write& w) { return membership::reorder_product_fields(w, product_id, ids); });
}

Json product_fields_set_requirement(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto product_id = args.get<std::string>("productId");
  const auto field_def_id = args.get<std::string>("fieldDefId");
  // Both columns are written on each call, so changing one means sending both. Sending only a rule
  // makes the field a plain detail and drops that rule.
  const auto priority = args.get_opt<std::string>("priority");
  const auto rule = args.get_opt<std::string>("rule");
  return dispatch::write_reply(ctx, [&](dispatch::Write& w) {
    return membership::set_requirement(w, product_id, field_def_id, priority, rule);
  });
}

// `key` names the argument that holds the owner's id and `kind` says what sort of owner it is. The
// two must agree, because nothing here compares them.
Json get_values(const dispatch::Args& args, dispatch::Ctx& ctx, FieldValueOwner::Kind kind, const char* key) {
  const FieldValueOwner owner{kind, args.get<std::string>(key)};
  return dispatch::read(ctx, [&](db::Connection& c) { return value_store::get_field_values(c, owner); });
}

Json set_value(const dispatch::Args& args, dispatch::Ctx& ctx, FieldValueOwner::Kind kind, const char* key) {
  const FieldValueOwner owner{kind, args.get<std::string>(key)};
  const auto field_def_id = args.get<std::string>("fieldDefId");
  // Kept as Json because one command serves fields of different types. No check against the
  // field's type is made at this level; set_field_value receives the value as sent.
  const auto value = args.get<Json>("value");
  return dispatch::write(
      ctx, [&](dispatch::Write& w) { return value_store::set_field_value(w, owner, field_def_id, value); });
}

Json products_get_field_values(const dispatch::Args& args, dispatch::Ctx& ctx) {
  return get_values(args, ctx, FieldValueOwner::Product, "productId");
}

Json alternatives_get_field_values(const dispatch::Args& args, dispatch::Ctx& ctx) {
  return get_values(args, ctx, FieldValueOwner::Alternative, "alternativeId");
}

Json products_get_field_values_all(const dispatch::Args&, dispatch::Ctx& ctx) {
  return dispatch::read(ctx, [](db::Connection& c) { return value_store::all_product_field_values(c); });
}

Json products_set_field_value(const dispatch::Args& args, dispatch::Ctx& ctx) {
  return set_value(args, ctx, FieldValueOwner::Product, "productId");
}

Json alternatives_set_field_value(const dispatch::Args& args, dispatch::Ctx& ctx) {
  return set_value(args, ctx, FieldValueOwner::Alternative, "alternativeId");
}

// The strings are the names callers use, so renaming one breaks its callers. The handlers are
// local to this file, which means a new one can be reached only once it has a row here.
constexpr dispatch::HandlerEntry kCommands[] = {
    {"field_defs_list", field_defs_list},
    {"field_defs_create", field_defs_create},
    {"field_defs_update", field_defs_update},
    {"field_defs_delete", field_defs_delete},
    {"field_defs_set_display_unit", field_defs_set_display_unit},
    {"field_def_value_count", field_def_value_count},
    {"field_bundles_add_standard", field_bundles_add_standard},
    {"product_fields_list", product_fields_list},
    {"product_fields_list_all", product_fields_list_all},
    {"product_fields_add", product_fields_add},
    {"product_fields_remove", product_fields_remove},
    {"product_fields_reorder", product_fields_reorder},
    {"product_fields_set_requirement", product_fields_set_requirement},
    {"products_get_field_values", products_get_field_values},
    {"alternatives_get_field_values", alternatives_get_field_values},
    {"products_get_field_values_all", products_get_field_values_all},
    {"products_set_field_value", products_set_field_value},
    {"alternatives_set_field_value", alternatives_set_field_value},
};

}  // namespace

// The span points at a constant with static storage, so it stays valid for the whole run.
std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::field_defs
