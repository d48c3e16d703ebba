/*
 * Maps the price approval commands to the functions in approvals.cpp: arguments are unpacked
 * first, then the work runs inside a dispatch read or write, and the result goes back as JSON.
 */
#include "presentations/price_approvals/commands.h"

#include <string>

#include "dispatch/write.h"
#include "json/record.h"
#include "presentations/price_approvals/approvals.h"

namespace mosk::price_approvals {

namespace {

using dispatch::Args;
using dispatch::Ctx;
using dispatch::Write;

Json price_approval_create(const Args& args, Ctx& ctx) {
  const auto approved_by = args.get_opt<std::string>("approvedBy");
  const auto note = args.get_opt<std::string>("note");
  // The summaries are computed inside the write, on the same connection that stores the approval,
  // so the snapshot is taken from the data as that write sees it.
  return dispatch::write_reply(
      ctx, [&](Write& w) { return create_approval(w.conn, product_summaries(w.conn), approved_by, note, w.now()); });
}

Json price_approval_current_get(const Args&, Ctx& ctx) {
  return dispatch::read(ctx, [](db::Connection& c) -> Json {
    auto current = current_approval(c);
    // The reply is null when there is no current approval, otherwise a two-element array: the
    // approval, then the array of its lines.
    if (!current) return nullptr;
    return Json::array({json::to_value(current->first), json::to_value(current->second)});
  });
}

Json price_approval_history_list(const Args&, Ctx& ctx) {
  return dispatch::read_reply(ctx, [](db::Connection& c) { return approval_history(c); });
}

Json rounding_notice_take(const Args&, Ctx& ctx) {
  // Needs a write although it only answers a question, because the first call stores the meta key.
  return dispatch::write(ctx, [](Write& w) { return take_rounding_notice(w.conn, w.now()); });
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"price_approval_create", price_approval_create},
    {"price_approval_current_get", price_approval_current_get},
    {"price_approval_history_list", price_approval_history_list},
    {"rounding_notice_take", rounding_notice_take},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::price_approvals
