/*
 * Maps command names to handlers that unpack the JSON arguments, run one operation through the
 * dispatch layer and return its result as JSON. Arguments are read, and names checked, before a
 * write is opened, so a malformed request fails without starting one. Reads go through read_reply
 * and most changes through write_reply. Create and field update call write directly instead,
 * because a library step has to follow once the write has returned.
 */
#include "alternatives/commands.h"

#include <string>
#include <vector>

#include "alternatives/alternatives.h"
#include "alternatives/field_update.h"
#include "alternatives/library_hook.h"
#include "alternatives/summaries.h"
#include "dispatch/rows_reply.h"
#include "dispatch/rules.h"
#include "dispatch/write.h"
#include "json/record.h"

namespace mosk::alternatives {

namespace {

constexpr std::string_view kEmptyName = "alternative name cannot be empty";

Json alternatives_create(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto product_id = args.get<std::string>("productId");
  // create_alternative relies on a trimmed, non-empty name and does not check it again, so
  // require_name has to run first.
  const auto name = rules::require_name(args.get<std::string>("name"), kEmptyName);
  // The result is carried out of the lambda because the library step needs the new id and may only
  // run after the write has ended.
  auto created =
      dispatch::write(ctx, [&](dispatch::Write& w) { return create_alternative(w, product_id, name); });
  // A filing that fails is the command's failure; the alternative stays.
  library_steps::file_alternative(ctx, created.id);
  // This is the row as read inside the write; nothing the library step does afterwards shows in
  // the reply.
  return json::to_value(created);
}

Json alternatives_list_for_product(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto product_id = args.get<std::string>("productId");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return list_for_product(c, product_id); });
}

Json alternatives_list_all(const dispatch::Args&, dispatch::Ctx& ctx) {
  // Written straight from the rows: the longest list of a project.
  return dispatch::read_reply(
      ctx, [&](db::Connection& c) { return dispatch::rows_reply(c, list_all_sql(), AllRowReader(c)); });
}

Json alternatives_rename(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto name = rules::require_name(args.get<std::string>("newName"), kEmptyName);
  return dispatch::write_reply(ctx, [&](dispatch::Write& w) { return rename_alternative(w, id, name); });
}

Json alternatives_reorder(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto product_id = args.get<std::string>("productId");
  // Has to name the product's whole live set: reorder refuses a partial list instead of moving
  // just the ids given.
  const auto ids = args.get<std::vector<std::string>>("orderedIds");
  return dispatch::write_reply(ctx, [&](dispatch::Write& w) { return reorder(w, product_id, ids); });
}

Json alternatives_set_chosen(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto chosen = args.get<bool>("chosen");
  // The reply is the product's full list, since a scheme holds one choice per product and choosing
  // this alternative replaces a sibling's choice.
  return dispatch::write_reply(ctx, [&](dispatch::Write& w) { return set_chosen(w, id, chosen); });
}

Json alternatives_delete(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  dispatch::write(ctx, [&](dispatch::Write& w) { delete_alternative(w, id); });
  // Becomes JSON null: a deleted alternative has no row to send back.
  return nullptr;
}

Json alternatives_update_field(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto field = args.get<std::string>("field");
  // Kept as raw JSON because the accepted type depends on the field, and null is a valid value
  // that clears most of them.
  const auto value = args.get<Json>("value");
  // The update has to be finished before the price is mirrored. Only unit_price and currency lead
  // to that step; a change of qty, for example, ends here.
  auto updated = dispatch::write(ctx, [&](dispatch::Write& w) { return field_update::update_field(w, id, field, value); });
  // As with create: a failed library write fails the command, the update stays.
  if (field_update::is_price_field(field)) library_steps::mirror_price(ctx, id);
  return json::to_value(updated);
}

// Each summary is written straight as JSON text.
Json alternatives_summaries(const dispatch::Args&, dispatch::Ctx& ctx) {
  return dispatch::read_reply(ctx, [&](db::Connection& c) {
    return dispatch::list_reply([&](auto&& emit) { summaries::for_each_product_summary(c, emit); });
  });
}

Json alt_covers_for_product(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto product_id = args.get<std::string>("productId");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return summaries::covers_for_product(c, product_id); });
}

// The dispatch names and their functions are tied together here alone, so a new handler also needs
// an entry in this table.
constexpr dispatch::HandlerEntry kCommands[] = {
    {"alternatives_create", alternatives_create},
    {"alternatives_list_for_product", alternatives_list_for_product},
    {"alternatives_list_all", alternatives_list_all},
    {"alternatives_rename", alternatives_rename},
    {"alternatives_reorder", alternatives_reorder},
    {"alternatives_set_chosen", alternatives_set_chosen},
    {"alternatives_delete", alternatives_delete},
    {"alternatives_update_field", alternatives_update_field},
    {"alternatives_summaries", alternatives_summaries},
    {"alt_covers_for_product", alt_covers_for_product},
};

}  // namespace

// The table has static storage, so the returned span stays valid after the call.
std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::alternatives
