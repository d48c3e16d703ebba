/*
 * Turns the arguments of each widget command into a call of a snapshot, refresh or lookup
 * function, and the result into JSON. The handlers hold no SQL: they pass a lambda to
 * dispatch::read or dispatch::read_reply, which supplies the connection. commands() exposes the
 * table that ties command names to handlers.
 */
#include "widgets/commands.h"

#include <string>
#include <vector>

#include "dispatch/write.h"
#include "json/record.h"
#include "widgets/cards.h"
#include "widgets/refresh.h"
#include "widgets/schedule.h"
#include "widgets/versions.h"

namespace mosk::widgets {

namespace {

using dispatch::Args;
using dispatch::Ctx;

std::string now_text(Ctx& ctx) { return format_rfc3339(ctx.clock()); }

// A subject that is gone becomes JSON null, so a null reply is a normal answer and not a failure.
template <class T>
Json or_null(const std::optional<T>& v) {
  return v ? json::to_value(*v) : Json(nullptr);
}

Json widget_snapshot_product(const Args& args, Ctx& ctx) {
  auto product_id = args.get<std::string>("productId");
  auto scheme_id = args.get<std::string>("schemeId");
  return or_null(dispatch::read(
      ctx, [&](db::Connection& c) { return product::snapshot(c, product_id, scheme_id, now_text(ctx)); }));
}

Json widget_snapshot_alternative(const Args& args, Ctx& ctx) {
  auto alt_id = args.get<std::string>("altId");
  return or_null(
      dispatch::read(ctx, [&](db::Connection& c) { return alternative::snapshot(c, alt_id, now_text(ctx)); }));
}

// Replies with the ids that are gone, not with those that exist, so the list is empty when every
// product is live.
Json widget_product_exists_batch(const Args& args, Ctx& ctx) {
  auto ids = args.get<std::vector<std::string>>("ids");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return product::gone_ids(c, ids); });
}

// The one handler here that can write; its reply is the item as stored, even when the refresh left
// it unchanged.
Json widget_refresh(const Args& args, Ctx& ctx) {
  auto item_id = args.get<std::string>("boardItemId");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return refresh_item(c, item_id, now_text(ctx)); });
}

Json widget_snapshot_schedule(const Args& args, Ctx& ctx) {
  auto scope_ref = args.get<std::string>("scopeRef");
  auto scope = args.get<std::string>("scope");
  return dispatch::read_reply(
      ctx, [&](db::Connection& c) { return schedule_widget::snapshot(c, scope_ref, scope, now_text(ctx)); });
}

Json widget_snapshot_versions(const Args& args, Ctx& ctx) {
  auto subject_id = args.get<std::string>("subjectId");
  auto data = dispatch::read(ctx, [&](db::Connection& c) { return versions_widget::snapshot(c, subject_id); });
  if (!data) return nullptr;
  records::VersionsWidgetSnapshot snap;
  // The versions read yields only the data, so the subject and the time are put around it here.
  snap.subject_id = subject_id;
  snap.snapshot_at = now_text(ctx);
  snap.snapshot_data = std::move(*data);
  return json::to_value(snap);
}

Json widget_snapshot_project_summary(const Args&, Ctx& ctx) {
  return dispatch::read_reply(ctx,
                              [&](db::Connection& c) { return project_summary::summary_counts(c, now_text(ctx)); });
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"widget_snapshot_product", widget_snapshot_product},
    {"widget_snapshot_alternative", widget_snapshot_alternative},
    {"widget_product_exists_batch", widget_product_exists_batch},
    {"widget_refresh", widget_refresh},
    {"widget_snapshot_schedule", widget_snapshot_schedule},
    {"widget_snapshot_versions", widget_snapshot_versions},
    {"widget_snapshot_project_summary", widget_snapshot_project_summary},
};

}  // namespace

// The span points at kCommands, which has static storage, so it stays valid for the whole run; a
// new handler must be added to that table to be found through it.
std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::widgets
