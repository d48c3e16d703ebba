/*
 * Turns command names into reads and writes on the open project. A handler pulls its arguments out
 * of Args, runs store functions under dispatch::read or dispatch::write (the print settings use
 * state::with_conn directly) and hands the result back as Json. Checks on the values are left to
 * the rules, records and settings functions it calls. Where the shell is told of a change, that
 * follows the finished write and uses a path captured inside it. The table at the end pairs names
 * with handlers, and commands() is the one way out of the anonymous namespace.
 */
#include "project/commands.h"

#include <optional>
#include <string>

#include "db/change_log.h"
#include "dispatch/rules.h"
#include "dispatch/write.h"
#include "error/app_error.h"
#include "json/record.h"
#include "project/hidden_tools.h"
#include "project/print_settings.h"
#include "project/project_settings.h"
#include "project/recent_hook.h"
#include "project/store.h"
#include "records/money.h"
#include "state/project_access.h"

namespace mosk::project {

namespace {

// projectId selects nothing here: the row comes from whichever project the app state has open.
Json project_print_settings_get(const dispatch::Args& args, dispatch::Ctx& ctx) {
  args.get<std::string>("projectId");
  auto settings =
      state::with_conn(ctx.states.app, [](db::Connection& conn) { return print_settings::read_stored(conn); });
  // Null stands for a blank column, no live row and a failed query alike; text that is present but
  // malformed throws from read_stored instead.
  if (!settings) return nullptr;
  return json::to_value(*settings);
}

Json project_print_settings_set(const dispatch::Args& args, dispatch::Ctx& ctx) {
  args.get<std::string>("projectId");
  auto settings = args.get<records::SpecPrintSettings>("settings");
  // Written before the lock is taken: the lock covers the update alone.
  std::string text = json::to_text(settings);
  // Goes through with_conn and not dispatch::write, so there is no Write to log with; store_text
  // stamps the project row itself.
  state::with_conn(ctx.states.app, [&](db::Connection& conn) { print_settings::store_text(conn, text); });
  return nullptr;
}

Json project_get(const dispatch::Args&, dispatch::Ctx& ctx) { return dispatch::read_reply(ctx, read_project); }

Json project_rename(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto new_name = args.get<std::string>("newName");
  rules::require_name(new_name, "project name cannot be empty");  // stored as given, untrimmed
  // The file renamed, taken while the write holds the project: its recent
  // entry gets the name, whichever file a window has opened by the time the
  // list is written.
  std::string path;
  // If the write throws, path and the recent list are left alone, because the hook below is
  // reached only after a write that returned.
  Project renamed = dispatch::write(ctx, [&](dispatch::Write& w) {
    path = ctx.states.app.value->path;
    return rename_project(w, new_name);
  });
  recent_hook::rename(ctx.shell, path, new_name);
  return json::to_value(renamed);
}

Json meta_get(const dispatch::Args&, dispatch::Ctx& ctx) { return dispatch::read_reply(ctx, read_project_meta); }

// ---- settings kept in meta and the project row ----------------------------
// None of these is a logged change: meta "updated_at" stays as it is.

Json project_country_get(const dispatch::Args&, dispatch::Ctx& ctx) {
  // An empty string is the reply for a country that is absent or not valid, so callers need no
  // null case.
  return dispatch::read(ctx, project_country::get_country);
}

Json project_country_set(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto code = args.get<std::string>("code");
  // The code is checked inside the write, unlike in project_default_currency_set; an empty code
  // clears the setting and is echoed back.
  return dispatch::write(ctx, [&](dispatch::Write& w) { return project_country::set_country(w.conn, code); });
}

Json project_unit_system_get(const dispatch::Args&, dispatch::Ctx& ctx) {
  return dispatch::read(ctx, unit_system::get_unit_system);
}

Json project_unit_system_set(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto system = args.get<std::string>("system");
  return dispatch::write(ctx, [&](dispatch::Write& w) { return unit_system::set_unit_system(w.conn, system); });
}

Json project_goals_enabled_get(const dispatch::Args&, dispatch::Ctx& ctx) {
  // The reply is a plain bool, and a file that has never stored the key reads as false.
  return dispatch::read(ctx, goals::read_goals_enabled);
}

Json project_goals_enabled_set(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const bool on = args.get<bool>("on");
  // The reader compares with exactly "1", so the flag must be written in this form; a stored
  // "true" would read back as off.
  dispatch::write(ctx, [&](dispatch::Write& w) { db::meta_set(w.conn, "goals_enabled", on ? "1" : "0"); });
  return on;
}

Json project_hidden_tools_get(const dispatch::Args&, dispatch::Ctx& ctx) {
  return dispatch::read(ctx, hidden_tools::get_hidden_tools);
}

// The recent list is updated, and the event sent, after the lock is
// released; neither can fail the command once the list is stored.
Json project_hidden_tools_set(const dispatch::Args& args, dispatch::Ctx& ctx) {
  // Passed on raw, since set_hidden_tools does the tidying. The reply can therefore be shorter
  // than the request: [" a ", "a", "spec"] comes back as ["a"].
  const auto ids = args.get<std::vector<std::string>>("ids");
  // As in project_rename: the entry and the event name the file changed.
  std::string path;
  auto stored = dispatch::write(ctx, [&](dispatch::Write& w) {
    path = ctx.states.app.value->path;
    return hidden_tools::set_hidden_tools(w.conn, ids);
  });
  // Takes the stored list, not the ids as sent, so the recent entry matches what the project file
  // holds.
  recent_hook::set_hidden_tools(ctx.shell, path, stored);
  try {
    ctx.shell.emit("project:hidden-tools-changed", Json(path));
  } catch (...) {
  }
  return stored;
}

Json project_pricing_get(const dispatch::Args&, dispatch::Ctx& ctx) {
  // Fails when there is no live project row; only the markup mode has a fallback.
  return dispatch::read_reply(ctx, project_settings::get_pricing);
}

// The row and the mode are one change: one transaction, so a failed mode
// write cannot leave new percentages under the old mode.
Json project_pricing_set(const dispatch::Args& args, dispatch::Ctx& ctx) {
  // Filled without any checks: set_pricing tests all four values before its first UPDATE, so a
  // rejected one changes nothing.
  records::ProjectPricing p;
  p.vat_rate_pct = args.get<double>("vatRatePct");
  p.markup_pct = args.get<double>("markupPct");
  p.markup_mode = args.get<std::string>("markupMode");
  p.contingency_pct = args.get<double>("contingencyPct");
  dispatch::write(ctx, [&](dispatch::Write& w) { project_settings::set_pricing(w, p); });
  return nullptr;
}

Json project_fonts_get(const dispatch::Args&, dispatch::Ctx& ctx) {
  return dispatch::read_reply(ctx, project_settings::get_fonts);
}

Json project_fonts_set(const dispatch::Args& args, dispatch::Ctx& ctx) {
  // None means remove, not keep: set_fonts deletes the key of a family that is none. A caller
  // changing just the heading must send the current text font along with it.
  const auto heading = args.get_opt<std::string>("heading");
  const auto text = args.get_opt<std::string>("text");
  return dispatch::write_reply(ctx, [&](dispatch::Write& w) {
    // The checked copy is what gets stored and returned, so " Inter " is answered with "Inter",
    // and a blank family with none.
    auto fonts = project_settings::check_fonts(heading, text);
    project_settings::set_fonts(w.conn, fonts);
    return fonts;
  });
}

Json project_document_get(const dispatch::Args&, dispatch::Ctx& ctx) {
  return dispatch::read_reply(ctx, project_settings::get_document);
}

Json project_document_set(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto document = args.get<records::ProjectDocument>("document");
  return dispatch::write_reply(ctx, [&](dispatch::Write& w) {
    // From here on only the result of check_document is used; storing the raw argument would break
    // the precondition of set_document.
    auto checked = records::check_document(document);
    project_settings::set_document(w.conn, checked);
    return checked;
  });
}

Json project_cover_image_set(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto hash = args.get_opt<std::string>("hash");
  auto stored = dispatch::write(ctx, [&](dispatch::Write& w) { return project_settings::set_cover_image(w, hash); });
  // Null tells the caller that the cover was cleared, which happens for a missing hash and for a
  // blank one.
  return stored ? Json(*stored) : Json(nullptr);
}

Json project_default_currency_get(const dispatch::Args&, dispatch::Ctx& ctx) {
  // "EUR" is also the answer when the read of meta fails, because meta_or does not pass on a
  // database error.
  return dispatch::read(
      ctx, [](db::Connection& c) { return project_settings::meta_or(c, "default_currency", "EUR"); });
}

// The argument is checked first: a bad code is reported as such even with
// no project open.
Json project_default_currency_set(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto code = project_settings::normalise_currency(args.get<std::string>("code"));
  dispatch::write(ctx, [&](dispatch::Write& w) { db::meta_set(w.conn, "default_currency", code); });
  return nullptr;
}

Json budget_targets_get(const dispatch::Args&, dispatch::Ctx& ctx) {
  return dispatch::read_reply(ctx, project_settings::get_budget_targets);
}

Json budget_targets_set(const dispatch::Args& args, dispatch::Ctx& ctx) {
  // Checked and turned into text before the write begins, so a bad list is refused without
  // touching the project and the write itself is a single meta_set.
  const auto targets = records::check_budget_targets(args.get<std::vector<records::BudgetTarget>>("targets"));
  const std::string text = json::to_text(targets);
  dispatch::write(ctx, [&](dispatch::Write& w) { db::meta_set(w.conn, "budget_targets", text); });
  return nullptr;
}

Json text_presets_get(const dispatch::Args&, dispatch::Ctx& ctx) {
  // The reply is a string holding JSON text, not a parsed object; "{}" stands for no presets.
  return dispatch::read(ctx, [](db::Connection& c) { return project_settings::meta_or(c, "text_presets", "{}"); });
}

Json text_presets_save(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto text = args.get<std::string>("json");
  // The text is kept exactly as received, and text_presets_get returns the same string.
  dispatch::write(ctx, [&](dispatch::Write& w) { db::meta_set(w.conn, "text_presets", text); });
  return nullptr;
}

// A handler becomes reachable only through its row here. The string is the name callers use, so
// renaming a function is free while changing its string changes the interface.
constexpr dispatch::HandlerEntry kCommands[] = {
    {"project_country_get", project_country_get},
    {"project_country_set", project_country_set},
    {"project_unit_system_get", project_unit_system_get},
    {"project_unit_system_set", project_unit_system_set},
    {"project_goals_enabled_get", project_goals_enabled_get},
    {"project_goals_enabled_set", project_goals_enabled_set},
    {"project_hidden_tools_get", project_hidden_tools_get},
    {"project_hidden_tools_set", project_hidden_tools_set},
    {"project_pricing_get", project_pricing_get},
    {"project_pricing_set", project_pricing_set},
    {"project_fonts_get", project_fonts_get},
    {"project_fonts_set", project_fonts_set},
    {"project_document_get", project_document_get},
    {"project_document_set", project_document_set},
    {"project_cover_image_set", project_cover_image_set},
    {"project_default_currency_get", project_default_currency_get},
    {"project_default_currency_set", project_default_currency_set},
    {"budget_targets_get", budget_targets_get},
    {"budget_targets_set", budget_targets_set},
    {"text_presets_get", text_presets_get},
    {"text_presets_save", text_presets_save},
    {"project_get", project_get},
    {"project_rename", project_rename},
    {"meta_get", meta_get},
    {"project_print_settings_get", project_print_settings_get},
    {"project_print_settings_set", project_print_settings_set},
};

}  // namespace

// The span points into kCommands, which has static storage, so it stays valid for the life of the
// program and callers need not copy it.
std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::project
