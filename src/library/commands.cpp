#include "library/commands.h"

#include <optional>
#include <string>

#include "dispatch/rules.h"
#include "dispatch/write.h"
#include "json/record.h"
#include "library/byggesak_categories.h"
#include "library/byggesak_date_categories.h"
#include "library/categories.h"
#include "library/filed_assets.h"
#include "library/product_categories.h"
#include "library/user_library.h"
#include "util/log.h"
#include "util/unicode.h"

namespace mosk::library {

namespace {

using dispatch::Args;
using dispatch::Ctx;
using dispatch::Write;

constexpr std::string_view kCategoryNameEmpty = "category name cannot be empty";
constexpr std::string_view kDateCategoryNameEmpty = "date category name cannot be empty";

// A note trimmed; blank or null is none.
std::optional<std::string> note_arg(const Args& args) {
  auto note = args.get_opt<std::string>("note");
  if (!note) return std::nullopt;
  std::string_view trimmed = trim(*note);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The open project's part of a permit category change, after the library's
// part has committed: one write, no change-log rows. Its failure does not fail
// the command, whose library change stands; no open project is the common
// case and says nothing, anything else is logged.
template <class Body>
void follow_up_in_project(Ctx& ctx, Body&& body) {
  try {
    dispatch::write(ctx, std::forward<Body>(body));
  } catch (const std::exception& e) {
    auto app = app_error_from(e);
    if (app && app->kind() == AppError::Kind::NoProjectOpen) return;
    log_line("library", std::string(ctx.command) + ": project follow-up failed: " + (app ? app->message() : e.what()));
  }
}

bool is_no_project_open(const AppError& e) { return e.kind() == AppError::Kind::NoProjectOpen; }

// The context with its clock read once: a command that writes the library
// and the project stamps both with the same time.
Ctx at_one_time(const Ctx& ctx) {
  Ctx once = ctx;
  once.clock = [t = ctx.clock()] { return t; };
  return once;
}

// ---- product categories ---------------------------------------------------------

Json product_categories_list(const Args&, Ctx& ctx) {
  auto rows = with_user_library_if_open(ctx.states.library, product_categories::list_custom);
  return json::to_value(rows.value_or(std::vector<product_categories::ProductCategory>{}));
}

Json product_categories_hidden_builtins(const Args&, Ctx& ctx) {
  auto slugs = with_user_library_if_open(ctx.states.library, product_categories::hidden_builtins);
  return json::to_value(slugs.value_or(std::vector<std::string>{}));
}

Json product_categories_create(const Args& args, Ctx& ctx) {
  const auto name = rules::require_name(args.get<std::string>("name"), kCategoryNameEmpty);
  return json::to_value(library::write(ctx, [&](Write& w) { return product_categories::create(w, name); }));
}

Json product_categories_rename(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto name = rules::require_name(args.get<std::string>("newName"), kCategoryNameEmpty);
  return json::to_value(library::write(ctx, [&](Write& w) { return product_categories::rename(w, id, name); }));
}

// Library first; then the open project's products lose the category and its
// field definitions join "core", all in one project write. With no project
// open nothing changes there (0); another failure fails the command while
// the library's delete stands.
Json product_categories_delete(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  Ctx once = at_one_time(ctx);
  library::write(once, [&](Write& w) { product_categories::delete_custom(w, id); });
  try {
    return dispatch::write(once, [&](Write& w) { return product_categories::reassign_in_project(w, id, std::nullopt); });
  } catch (const AppError& e) {
    if (is_no_project_open(e)) return 0;
    throw;
  }
}

// The open project first (one write: products and field definitions move to
// `into`, or nothing changes); then `from` leaves the library when it is a
// custom category there. The library's part cannot fail the command.
Json product_categories_merge(const Args& args, Ctx& ctx) {
  const auto from = args.get<std::string>("from");
  const auto into = args.get<std::string>("into");
  if (from == into) throw AppError::invalid("cannot merge a category into itself");
  ::mosk::product_categories::require_category_id(from);
  Ctx once = at_one_time(ctx);
  int64_t changed = 0;
  try {
    changed = dispatch::write(once, [&](Write& w) { return product_categories::reassign_in_project(w, from, into); });
  } catch (const AppError& e) {
    if (!is_no_project_open(e)) throw;
  }
  try {
    library::write(once, [&](Write& w) { product_categories::retire_merged_source(w, from); });
  } catch (const std::exception&) {
    // Signed out, or the library failed: the project's move stands either way.
  }
  return changed;
}

Json product_categories_set_builtin_hidden(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto hidden = args.get<bool>("hidden");
  product_categories::require_builtin_slug(id);
  library::write(ctx, [&](Write& w) { product_categories::set_builtin_hidden(w, id, hidden); });
  return nullptr;
}

// ---- permit document categories ---------------------------------------------------

void refuse_standard(const std::string& id, std::string_view verb) {
  if (byggesak_categories::builtin_by_key(id))
    throw AppError::invalid("standard categories cannot be " + std::string(verb));
}

Json byggesak_category_list(const Args&, Ctx& ctx) {
  auto rows = with_user_library_if_open(ctx.states.library, byggesak_categories::list);
  return json::to_value(rows ? *rows : byggesak_categories::standard_rows());
}

Json byggesak_category_create(const Args& args, Ctx& ctx) {
  const auto name = rules::require_name(args.get<std::string>("name"), kCategoryNameEmpty);
  return json::to_value(library::write(ctx, [&](Write& w) { return byggesak_categories::create(w, name); }));
}

Json byggesak_category_rename(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto name = rules::require_name(args.get<std::string>("newName"), kCategoryNameEmpty);
  refuse_standard(id, "renamed");
  Ctx once = at_one_time(ctx);
  auto row = library::write(once, [&](Write& w) { return byggesak_categories::rename(w, id, name); });
  follow_up_in_project(once, [&](Write& w) { byggesak_categories::rename_in_slots(w, id, name); });
  return json::to_value(row);
}

Json byggesak_category_delete(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  refuse_standard(id, "deleted");
  Ctx once = at_one_time(ctx);
  library::write(once, [&](Write& w) { byggesak_categories::delete_custom(w, id); });
  follow_up_in_project(once, [&](Write& w) { byggesak_categories::clear_from_slots(w, id); });
  return nullptr;
}

// ---- permit date categories -----------------------------------------------------

void refuse_builtin_date(const std::string& id, std::string_view verb) {
  if (byggesak_date_categories::is_builtin_key(id))
    throw AppError::invalid("builtin date categories cannot be " + std::string(verb));
}

Json byggesak_date_category_list(const Args&, Ctx& ctx) {
  auto rows = with_user_library_if_open(ctx.states.library, byggesak_date_categories::list);
  return json::to_value(rows ? *rows : byggesak_date_categories::builtin_rows());
}

Json byggesak_date_category_create(const Args& args, Ctx& ctx) {
  const auto name = rules::require_name(args.get<std::string>("name"), kDateCategoryNameEmpty);
  const auto note = note_arg(args);
  return json::to_value(
      library::write(ctx, [&](Write& w) { return byggesak_date_categories::create(w, name, note); }));
}

Json byggesak_date_category_rename(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto name = rules::require_name(args.get<std::string>("newName"), kDateCategoryNameEmpty);
  refuse_builtin_date(id, "renamed");
  return json::to_value(library::write(ctx, [&](Write& w) { return byggesak_date_categories::rename(w, id, name); }));
}

Json byggesak_date_category_set_note(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto note = note_arg(args);
  refuse_builtin_date(id, "edited");
  return json::to_value(
      library::write(ctx, [&](Write& w) { return byggesak_date_categories::set_note(w, id, note); }));
}

Json byggesak_date_category_delete(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  refuse_builtin_date(id, "deleted");
  Ctx once = at_one_time(ctx);
  library::write(once, [&](Write& w) { byggesak_date_categories::delete_custom(w, id); });
  follow_up_in_project(once, [&](Write& w) { byggesak_date_categories::delete_case_settings(w, id); });
  return nullptr;
}

// ---- filed assets -----------------------------------------------------------------

Json filed_assets_create(const Args& args, Ctx& ctx) {
  const auto kind = args.get<std::string>("kind");
  const auto name_arg = args.get<std::string>("name");
  const auto image_hash = args.get_opt<std::string>("imageHash");
  const auto data = args.get<std::string>("data");
  filed_assets::require_kind(kind);
  const auto name = rules::require_name(name_arg, "filed asset name cannot be empty");
  return json::to_value(library::write(
      ctx, [&](Write& w) { return filed_assets::create(w, kind, name, image_hash, data, std::nullopt); }));
}

Json filed_assets_list(const Args& args, Ctx& ctx) {
  const auto kind = args.get_opt<std::string>("kind");
  const auto query = args.get_opt<std::string>("query");
  return json::to_value(
      with_user_library(ctx.states.library, [&](db::Connection& c) { return filed_assets::list(c, kind, query); }));
}

Json filed_assets_delete(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  library::write(ctx, [&](Write& w) { filed_assets::dismiss(w, id); });
  return nullptr;
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"product_categories_list", product_categories_list},
    {"product_categories_hidden_builtins", product_categories_hidden_builtins},
    {"product_categories_create", product_categories_create},
    {"product_categories_rename", product_categories_rename},
    {"product_categories_delete", product_categories_delete},
    {"product_categories_merge", product_categories_merge},
    {"product_categories_set_builtin_hidden", product_categories_set_builtin_hidden},
    {"byggesak_category_list", byggesak_category_list},
    {"byggesak_category_create", byggesak_category_create},
    {"byggesak_category_rename", byggesak_category_rename},
    {"byggesak_category_delete", byggesak_category_delete},
    {"byggesak_date_category_list", byggesak_date_category_list},
    {"byggesak_date_category_create", byggesak_date_category_create},
    {"byggesak_date_category_rename", byggesak_date_category_rename},
    {"byggesak_date_category_set_note", byggesak_date_category_set_note},
    {"byggesak_date_category_delete", byggesak_date_category_delete},
    {"filed_assets_create", filed_assets_create},
    {"filed_assets_list", filed_assets_list},
    {"filed_assets_delete", filed_assets_delete},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::library
