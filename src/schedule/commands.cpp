/*
 * Exposes the schedule operations as named commands that take JSON arguments and give JSON
 * replies. A handler copies its arguments into locals and hands dispatch a lambda, which receives
 * the Write or the connection to work on. Writers with a result go through write_reply, those
 * without one go through write and answer null, and the two project reads go through read_reply.
 * The rules themselves live in the called namespaces, and the table at the end ties names to
 * handlers.
 */
#include "schedule/commands.h"

#include <atomic>
#include <string>
#include <vector>

#include "dispatch/write.h"
#include "json/record.h"
#include "platform/reply.h"
#include "records/replies.h"
#include "schedule/baselines.h"
#include "schedule/calendars.h"
#include "schedule/compute.h"
#include "schedule/cpm_record.h"
#include "schedule/dependencies.h"
#include "schedule/items.h"
#include "schedule/snapshot.h"
#include "schedule/templates.h"

namespace mosk::schedule {
namespace {

using dispatch::Args;
using dispatch::Ctx;
using dispatch::Write;
using OptText = std::optional<std::string>;

// Every check of a command runs inside its write, under the project lock, so
// a closed project answers NoProjectOpen whatever the arguments.
Date today(Ctx& ctx) { return date_of(ctx.clock()); }

// Items.

Json schedule_rename_item(const Args& args, Ctx& ctx) {
  // The lambda captures these locals by reference. That works because the reply is produced before
  // the handler returns; a lambda kept for later would refer to dead variables.
  auto id = args.get<std::string>("id");
  auto name = args.get<std::string>("name");
  return dispatch::write_reply(ctx, [&](Write& w) { return items::rename_item(w, id, name); });
}

Json schedule_set_duration(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  // Read as a whole number, so fractions of a day have no place in this command. No range is
  // checked here.
  auto days = args.get<int64_t>("days");
  return dispatch::write_reply(ctx, [&](Write& w) { return items::set_duration(w, id, days); });
}

Json schedule_set_progress(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  // A double, unlike the day counts, so a value such as 33.3 can be passed on. The handler applies
  // no limits of its own.
  auto pct = args.get<double>("pct");
  return dispatch::write_reply(ctx, [&](Write& w) { return items::set_progress(w, id, pct); });
}

Json schedule_set_constraint(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  // Type and date are optional independently of each other, so one may arrive without the other.
  // The pair is passed on as it is, without a check here that the two fit together.
  auto type = args.get_opt<std::string>("constraintType");
  auto date = args.get_opt<std::string>("constraintDate");
  return dispatch::write_reply(ctx, [&](Write& w) { return items::set_constraint(w, id, type, date); });
}

Json schedule_set_planned_start(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  // Optional, so a call without a date still reaches set_planned_start, with an empty value.
  auto date = args.get_opt<std::string>("date");
  return dispatch::write_reply(ctx, [&](Write& w) { return items::set_planned_start(w, id, date); });
}

// Calendars.

Json schedule_ensure_default_calendar(const Args&, Ctx& ctx) {
  // A write even though it often only fetches: the calendar is inserted when no default is found,
  // and that needs a Write.
  return dispatch::write_reply(ctx, [&](Write& w) { return calendars::ensure_default_calendar(w); });
}

Json schedule_set_work_week(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  // The week travels as a string holding JSON, not as a JSON array, and is parsed in
  // set_work_week.
  auto week = args.get<std::string>("workWeek");
  return dispatch::write_reply(ctx, [&](Write& w) { return calendars::set_work_week(w, id, week); });
}

Json schedule_add_calendar_exception(const Args& args, Ctx& ctx) {
  auto calendar_id = args.get<std::string>("calendarId");
  auto date = args.get<std::string>("date");
  // The flag works in both directions: true makes the date a working day, false a day off.
  auto working = args.get<bool>("working");
  auto label = args.get_opt<std::string>("label");
  return dispatch::write_reply(
      ctx, [&](Write& w) { return calendars::add_exception(w, calendar_id, date, working, label); });
}

Json schedule_remove_calendar_exception(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("exceptionId");
  // remove_exception returns nothing, so there is no record to send: success is a null reply and
  // failure is the thrown error.
  dispatch::write(ctx, [&](Write& w) { calendars::remove_exception(w, id); });
  return nullptr;
}

// The computation.

Json schedule_compute(const Args&, Ctx& ctx) {
  // Computes afresh from the database on each call and stores nothing. The current day comes from
  // the context's clock and not straight from the system, so the result depends on the clock that
  // was supplied.
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return compute::compute_schedule(c, today(ctx)); });
}

// Baselines.

Json schedule_capture_baseline(const Args& args, Ctx& ctx) {
  auto name = args.get<std::string>("name");
  // The reply is the baseline row without its bars, which are read separately.
  return dispatch::write_reply(ctx, [&](Write& w) { return baselines::capture_baseline(w, name); });
}

Json schedule_rename_baseline(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto name = args.get<std::string>("name");
  // id and name are both strings, so swapping them would compile; keep the order of
  // rename_baseline.
  return dispatch::write_reply(ctx, [&](Write& w) { return baselines::rename_baseline(w, id, name); });
}

Json schedule_set_active_baseline(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  // There is no command here for clearing the flag alone: activating another baseline moves it,
  // and deleting the active one removes it.
  return dispatch::write_reply(ctx, [&](Write& w) { return baselines::set_active_baseline(w, id); });
}

Json schedule_delete_baseline(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  // The bars are deleted for good in this write, so the baseline cannot be restored with its dates
  // afterwards.
  dispatch::write(ctx, [&](Write& w) { baselines::delete_baseline(w, id); });
  return nullptr;
}

// The snapshot.

Json schedule_get_snapshot(const Args&, Ctx& ctx) {
  return dispatch::read_reply(ctx, [&](db::Connection& c) {
    // Static, so one value lasts across calls and is shared by them. It is atomic because calls on
    // different threads may touch it at the same time.
    static std::atomic<size_t> last_size{0};
    // The snapshot is written straight to the writer instead of being built as a Json value first,
    // unlike the list of templates below.
    return platform::reply::write_json_text_like(
        last_size, [&](json::Writer& w) { snapshot::write_snapshot(w, c, today(ctx)); });
  });
}

// Templates.

Json schedule_list_templates(const Args&, Ctx&) {
  // Uses neither the context nor a database, so it answers the same with or without an open
  // project. An entry is made from the template's id alone.
  std::vector<records::ScheduleTemplateEntry> entries;
  for (const auto& t : item_templates::builtin_templates()) entries.push_back({std::string(t.id)});
  return json::to_value(entries);
}

Json schedule_apply_template(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("templateId");
  // A required argument, passed to apply_template together with the id; no fallback language is
  // chosen here.
  auto lang = args.get<std::string>("lang");
  return dispatch::write_reply(ctx, [&](Write& w) { return item_templates::apply_template(w, id, lang); });
}

// Links.

Json schedule_create_dependency(const Args& args, Ctx& ctx) {
  // Predecessor and successor are both strings, so exchanging them would compile and turn the link
  // around. Keep the order in step with create_dependency.
  auto pred = args.get<std::string>("predId");
  auto succ = args.get<std::string>("succId");
  auto type = args.get<std::string>("depType");
  auto lag = args.get<int64_t>("lagDays");
  auto elapsed = args.get<bool>("lagElapsed");
  return dispatch::write_reply(
      ctx, [&](Write& w) { return dependencies::create_dependency(w, pred, succ, type, lag, elapsed); });
}

// Takes no item ids, so this command changes the type and lag of a link but not its ends.
// Connecting other items means deleting the link and creating a new one.
Json schedule_update_dependency(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  auto type = args.get<std::string>("depType");
  auto lag = args.get<int64_t>("lagDays");
  auto elapsed = args.get<bool>("lagElapsed");
  return dispatch::write_reply(ctx,
                               [&](Write& w) { return dependencies::update_dependency(w, id, type, lag, elapsed); });
}

Json schedule_delete_dependency(const Args& args, Ctx& ctx) {
  auto id = args.get<std::string>("id");
  dispatch::write(ctx, [&](Write& w) { dependencies::delete_dependency(w, id); });
  return nullptr;
}

// A handler is reachable through this table only, so a new one needs an entry. The names are plain
// strings that the compiler does not compare with the functions beside them.
constexpr dispatch::HandlerEntry kCommands[] = {
    {"schedule_rename_item", schedule_rename_item},
    {"schedule_set_duration", schedule_set_duration},
    {"schedule_set_progress", schedule_set_progress},
    {"schedule_set_constraint", schedule_set_constraint},
    {"schedule_set_planned_start", schedule_set_planned_start},
    {"schedule_ensure_default_calendar", schedule_ensure_default_calendar},
    {"schedule_set_work_week", schedule_set_work_week},
    {"schedule_add_calendar_exception", schedule_add_calendar_exception},
    {"schedule_remove_calendar_exception", schedule_remove_calendar_exception},
    {"schedule_compute", schedule_compute},
    {"schedule_capture_baseline", schedule_capture_baseline},
    {"schedule_rename_baseline", schedule_rename_baseline},
    {"schedule_set_active_baseline", schedule_set_active_baseline},
    {"schedule_delete_baseline", schedule_delete_baseline},
    {"schedule_get_snapshot", schedule_get_snapshot},
    {"schedule_list_templates", schedule_list_templates},
    {"schedule_apply_template", schedule_apply_template},
    {"schedule_create_dependency", schedule_create_dependency},
    {"schedule_update_dependency", schedule_update_dependency},
    {"schedule_delete_dependency", schedule_delete_dependency},
};

}  // namespace

// The span points into a constant array with static storage, so it stays valid for the whole run
// and the caller owns nothing.
std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::schedule
