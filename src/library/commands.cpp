/*
 * Turns the JSON arguments of the library commands into typed values, refuses bad ones, and hands
 * the work to the category, catalogue and clippings code, whose results go back as JSON. Category
 * changes run inside library::write, while clippings go through the "library or inbox" helpers.
 * Where a category change touches both the library and the open project, it is two separate
 * writes, so their order decides what stands when the second one fails. Arguments are judged
 * before a write is started, so a refused command changes nothing. The table at the end ties the
 * command names to the handlers, and commands() gives it out.
 */
#include "library/commands.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "categories/product_categories.h"
#include "dispatch/background.h"
#include "dispatch/pinned_write.h"
#include "dispatch/rules.h"
#include "dispatch/write.h"
#include "json/record.h"
#include "library/catalog/catalog.h"
#include "library/catalog/filed_assets.h"
#include "library/catalog/filing.h"
#include "library/catalog/reuse.h"
#include "library/categories/permit_dates.h"
#include "library/categories/permit_documents.h"
#include "library/categories/product.h"
#include "library/clippings/clippings.h"
#include "library/clippings/fill_alternatives.h"
#include "library/clippings/gallery.h"
#include "library/clippings/images.h"
#include "library/user_library.h"
#include "util/log.h"
#include "util/unicode.h"

namespace mosk::library {

namespace {

using dispatch::Args;
using dispatch::Ctx;
using dispatch::Write;

// Shared by product categories and permit document categories, for creating and renaming alike;
// date categories have their own text below.
constexpr std::string_view kCategoryNameEmpty = "category name cannot be empty";
constexpr std::string_view kDateCategoryNameEmpty = "date category name cannot be empty";

// A note trimmed; blank or null is none.
std::optional<std::string> note_arg(const Args& args) {
  return rules::trimmed_or_null(args.get_opt<std::string>("note"));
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
    // For an exception that carries no AppError this is empty: the NoProjectOpen test is then
    // skipped and the log line falls back to e.what().
    auto app = app_error_from(e);
    if (app && app->kind() == AppError::Kind::NoProjectOpen) return;
    log_line("library", std::string(ctx.command) + ": project follow-up failed: " + (app ? app->message() : e.what()));
  }
}

// Lets product delete and merge tell "there is no project to change" from a real failure of the
// project write. follow_up_in_project makes its own test because there the AppError may be absent.
bool is_no_project_open(const AppError& e) { return e.kind() == AppError::Kind::NoProjectOpen; }

// ---- product categories ---------------------------------------------------------

Json product_categories_list(const Args&, Ctx& ctx) {
  // With no library open the helper gives no value, and the reply becomes an empty array rather
  // than an error, so the list can be asked for at any time.
  auto rows = with_user_library_if_open(ctx.states.library, categories::product::list_custom);
  return json::to_value(rows.value_or(std::vector<categories::product::ProductCategory>{}));
}

Json product_categories_hidden_builtins(const Args&, Ctx& ctx) {
  // An empty reply has two meanings: nothing is hidden, or no library is open.
  auto slugs = with_user_library_if_open(ctx.states.library, categories::product::hidden_builtins);
  return json::to_value(slugs.value_or(std::vector<std::string>{}));
}

Json product_categories_create(const Args& args, Ctx& ctx) {
  // Judged outside the write, so a blank name is answered with its own message whether or not a
  // library is open. The value require_name returns is what gets stored, not the raw argument.
  const auto name = rules::require_name(args.get<std::string>("name"), kCategoryNameEmpty);
  return json::to_value(library::write(ctx, [&](Write& w) { return categories::product::create(w, name); }));
}

Json product_categories_rename(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  // The argument is called newName here, as in the other rename commands, while the create
  // commands read name.
  const auto name = rules::require_name(args.get<std::string>("newName"), kCategoryNameEmpty);
  return json::to_value(library::write(ctx, [&](Write& w) { return categories::product::rename(w, id, name); }));
}

// Library first; then the open project's products lose the category and its
// field definitions join "core", all in one project write. With no project
// open nothing changes there (0); another failure fails the command while
// the library's delete stands.
Json product_categories_delete(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  // Both writes below are given `once` and not ctx, so the two halves of the change run on the
  // same derived context.
  Ctx once = at_one_time(ctx);
  // A failure here leaves the handler before the project is touched, so its products keep a
  // category that still exists.
  library::write(once, [&](Write& w) { categories::product::delete_custom(w, id); });
  try {
    // The none as target is what makes this a removal; product_categories_merge calls the same
    // function with a real target.
    return dispatch::write(once,
                           [&](Write& w) { return categories::product::reassign_in_project(w, id, std::nullopt); });
  } catch (const AppError& e) {
    // The reply is a number in both cases: the count from reassign_in_project, or 0 when there was
    // no project to change.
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
  // Without this, merging a custom category into itself would go on to retire the very category
  // its products had just been assigned to. The comparison is on the exact id text.
  if (from == into) throw AppError::invalid("cannot merge a category into itself");
  // This and the test above come before the first write, so a refused merge leaves project and
  // library as they were.
  product_categories::require_category_id(from);
  Ctx once = at_one_time(ctx);
  // Stays 0 when no project is open; the merge then consists of the library's part alone and still
  // succeeds.
  int64_t changed = 0;
  try {
    changed = dispatch::write(once, [&](Write& w) { return categories::product::reassign_in_project(w, from, into); });
  } catch (const AppError& e) {
    // Any other failure ends the command before `from` is retired. In the reverse order a failed
    // project write would leave products in a category the library had already dropped.
    if (!is_no_project_open(e)) throw;
  }
  try {
    library::write(once, [&](Write& w) { categories::product::retire_merged_source(w, from); });
  } catch (const std::exception&) {
    // Signed out, or the library failed: the project's move stands either way.
  }
  // Counts the project's changes only; whether `from` was retired from the library does not show
  // in the reply.
  return changed;
}

Json product_categories_set_builtin_hidden(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto hidden = args.get<bool>("hidden");
  // Only built-in slugs can be hidden or shown again, and the test runs before the library is
  // written. Custom categories leave through product_categories_delete instead.
  categories::product::require_builtin_slug(id);
  library::write(ctx, [&](Write& w) { categories::product::set_builtin_hidden(w, id, hidden); });
  return nullptr;
}

// ---- permit document categories ---------------------------------------------------

void refuse_standard(const std::string& id, std::string_view verb) {
  // The verb completes the message: "renamed" gives "standard categories cannot be renamed". An id
  // that is not a standard key passes without a word, so whether it exists at all is left to the
  // write that follows.
  if (categories::permit_documents::builtin_by_key(id))
    throw AppError::invalid("standard categories cannot be " + std::string(verb));
}

Json byggesak_category_list(const Args&, Ctx& ctx) {
  // Without an open library the reply is the standard categories, where product_categories_list
  // would answer an empty list.
  auto rows = with_user_library_if_open(ctx.states.library, categories::permit_documents::list);
  return json::to_value(rows ? *rows : categories::permit_documents::standard_rows());
}

Json byggesak_category_create(const Args& args, Ctx& ctx) {
  // Creating writes the library alone; only renaming and deleting have a part in the open project.
  const auto name = rules::require_name(args.get<std::string>("name"), kCategoryNameEmpty);
  return json::to_value(library::write(ctx, [&](Write& w) { return categories::permit_documents::create(w, name); }));
}

Json byggesak_category_rename(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto name = rules::require_name(args.get<std::string>("newName"), kCategoryNameEmpty);
  // The name has been judged by now, so a blank new name for a standard category is answered as an
  // empty name and not as a refused rename.
  refuse_standard(id, "renamed");
  Ctx once = at_one_time(ctx);
  // The library's row is kept for the reply. It carries the outcome of the library's rename even
  // when the follow-up in the project's slots fails, since that failure is only logged.
  auto row = library::write(once, [&](Write& w) { return categories::permit_documents::rename(w, id, name); });
  follow_up_in_project(once, [&](Write& w) { categories::permit_documents::rename_in_slots(w, id, name); });
  return json::to_value(row);
}

Json byggesak_category_delete(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  refuse_standard(id, "deleted");
  Ctx once = at_one_time(ctx);
  // When this throws, the follow-up is not reached and the project's slots keep pointing at a
  // category that is still there. Once it has committed, the slots are cleared if a project is
  // open.
  library::write(once, [&](Write& w) { categories::permit_documents::delete_custom(w, id); });
  follow_up_in_project(once, [&](Write& w) { categories::permit_documents::clear_from_slots(w, id); });
  return nullptr;
}

// ---- permit date categories -----------------------------------------------------

void refuse_builtin_date(const std::string& id, std::string_view verb) {
  // The counterpart of refuse_standard for date categories, with its own set of keys and its own
  // wording: "edited" gives "builtin date categories cannot be edited".
  if (categories::permit_dates::is_builtin_key(id))
    throw AppError::invalid("builtin date categories cannot be " + std::string(verb));
}

Json byggesak_date_category_list(const Args&, Ctx& ctx) {
  // As with the document categories, a closed library still answers with the built-in rows, so the
  // list is usable while signed out.
  auto rows = with_user_library_if_open(ctx.states.library, categories::permit_dates::list);
  return json::to_value(rows ? *rows : categories::permit_dates::builtin_rows());
}

Json byggesak_date_category_create(const Args& args, Ctx& ctx) {
  const auto name = rules::require_name(args.get<std::string>("name"), kDateCategoryNameEmpty);
  // A category can be created without a note: a note of blanks only reaches create as none.
  const auto note = note_arg(args);
  return json::to_value(library::write(ctx, [&](Write& w) { return categories::permit_dates::create(w, name, note); }));
}

Json byggesak_date_category_rename(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto name = rules::require_name(args.get<std::string>("newName"), kDateCategoryNameEmpty);
  refuse_builtin_date(id, "renamed");
  // Library only: unlike byggesak_category_rename, no project write follows, so one context is
  // enough and at_one_time is not needed.
  return json::to_value(library::write(ctx, [&](Write& w) { return categories::permit_dates::rename(w, id, name); }));
}

Json byggesak_date_category_set_note(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  // A note such as "  " arrives at set_note as none, the same as a null note, so both have one
  // effect.
  const auto note = note_arg(args);
  refuse_builtin_date(id, "edited");
  return json::to_value(library::write(ctx, [&](Write& w) { return categories::permit_dates::set_note(w, id, note); }));
}

Json byggesak_date_category_delete(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  refuse_builtin_date(id, "deleted");
  Ctx once = at_one_time(ctx);
  library::write(once, [&](Write& w) { categories::permit_dates::delete_custom(w, id); });
  // Runs only after the library's delete has committed. With no project open it does nothing, and
  // the case settings of a project that is closed at this moment are not touched.
  follow_up_in_project(once, [&](Write& w) { categories::permit_dates::delete_case_settings(w, id); });
  return nullptr;
}

// ---- filed assets -----------------------------------------------------------------

Json filed_assets_create(const Args& args, Ctx& ctx) {
  const auto kind = args.get<std::string>("kind");
  const auto name_arg = args.get<std::string>("name");
  const auto image_hash = args.get_opt<std::string>("imageHash");
  const auto data = args.get<std::string>("data");
  // The kind is judged before the name, so a request with both wrong is answered for its kind. All
  // arguments have been read by then, and the library has not been entered.
  catalog::filed_assets::require_kind(kind);
  const auto name = rules::require_name(name_arg, "filed asset name cannot be empty");
  return json::to_value(library::write(
      ctx, [&](Write& w) { return catalog::filed_assets::create(w, kind, name, image_hash, data, std::nullopt); }));
}

Json filed_assets_list(const Args& args, Ctx& ctx) {
  const auto kind = args.get_opt<std::string>("kind");
  const auto query = args.get_opt<std::string>("query");
  // This uses with_user_library and supplies no substitute list, unlike the category lists, which
  // answer even without a library.
  return json::to_value(with_user_library(
      ctx.states.library, [&](db::Connection& c) { return catalog::filed_assets::list(c, kind, query); }));
}

Json filed_assets_delete(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  library::write(ctx, [&](Write& w) { catalog::filed_assets::dismiss(w, id); });
  return nullptr;
}

// ---- catalogue --------------------------------------------------------------------

Json library_catalog_list(const Args&, Ctx& ctx) {
  // A closed library is a normal answer here: no project id, the open flag false and no products.
  // It returns before the project is looked at.
  if (!is_open(ctx.states.library)) return catalog::listing_reply(std::nullopt, false, {});
  // Looked up before the library is entered, so the callback below works from the plain id and
  // does not have to reach for the project.
  const auto project = catalog::project_identity(ctx);
  const std::optional<std::string> project_id = project ? std::optional(project->id) : std::nullopt;
  auto products = with_user_library(ctx.states.library,
                                    [&](db::Connection& c) { return catalog::list_catalog(c, project_id); });
  // The true tells an open library without products apart from the closed one answered above,
  // whose list is empty as well.
  return catalog::listing_reply(project_id, true, products);
}

Json catalog_update_price(const Args& args, Ctx& ctx) {
  // The catalogue functions from here on take ctx and not a Write, so they do their own writing.
  // Value, currency and scope are passed on as received; no judgement is made in this handler.
  const auto asset_id = args.get<std::string>("assetId");
  const auto value = args.get<double>("value");
  const auto currency = args.get<std::string>("currency");
  const auto scope = args.get<std::string>("scope");
  return json::to_value(catalog::update_price(ctx, asset_id, value, currency, scope));
}

Json catalog_update_text_field(const Args& args, Ctx& ctx) {
  const auto asset_id = args.get<std::string>("assetId");
  const auto field = args.get<std::string>("field");
  // Optional, unlike the price above: a null value is passed on as none.
  const auto value = args.get_opt<std::string>("value");
  return json::to_value(catalog::update_text_field(ctx, asset_id, field, value));
}

Json library_file_product_template(const Args& args, Ctx& ctx) {
  catalog::file_product_template(ctx, args.get<std::string>("productId"));
  return nullptr;
}

Json catalog_reuse_product(const Args& args, Ctx& ctx) {
  return json::to_value(catalog::reuse_product(ctx, args.get<std::string>("masterAssetId")));
}

Json catalog_reuse_alternative(const Args& args, Ctx& ctx) {
  const auto master_id = args.get<std::string>("masterAssetId");
  const auto target = args.get<std::string>("targetProductId");
  return json::to_value(catalog::reuse_alternative(ctx, master_id, target));
}

// ---- clippings ---------------------------------------------------------------------

constexpr std::string_view kPinsUpdated = "pins:updated";

// Reads the user's library or, failing that, the inbox, so clippings caught while signed out can
// be listed too.
Json pins_list(const Args&, Ctx& ctx) {
  return json::to_value(with_library_or_inbox(ctx.states.library, clippings::list_open));
}

Json pins_gallery_list(const Args& args, Ctx& ctx) {
  const auto pin_id = args.get<std::string>("pinId");
  return json::to_value(
      with_library_or_inbox(ctx.states.library, [&](db::Connection& c) { return clippings::list_gallery(c, pin_id); }));
}

Json pins_update(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto title = args.get_opt<std::string>("title");
  const auto data = args.get<std::string>("data");
  clippings::require_data_object(data);  // judged before a store is looked for
  // The clock is read once for the whole change. The helper picks the store, so the same command
  // works on a pin in the library or in the inbox.
  change_library_or_inbox(ctx.states.library, ctx.clock(), [&](Write& w) { clippings::update(w, id, title, data); });
  // Sent only after the change has returned; a throw above skips it, and listeners are not told of
  // a change that did not happen.
  ctx.shell.emit(kPinsUpdated, nullptr);
  return nullptr;
}

Json pins_set_images(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto image_url = args.get_opt<std::string>("imageUrl");
  const auto data = args.get<std::string>("data");
  // The list of images to keep is taken from the parsed object, while set_images also receives the
  // original text, so both come from the same argument.
  const auto keep = clippings::keep_list(clippings::require_data_object(data));  // before a store is looked for
  change_library_or_inbox(ctx.states.library, ctx.clock(),
                          [&](Write& w) { clippings::set_images(w, id, image_url, keep, data); });
  ctx.shell.emit(kPinsUpdated, nullptr);
  return nullptr;
}

Json pins_delete(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  // Dismissing matters for the inbox: move_inbox_clippings leaves dismissed pins behind, so such a
  // clipping does not turn up in the library after sign-in.
  change_library_or_inbox(ctx.states.library, ctx.clock(), [&](Write& w) { clippings::dismiss(w, id); });
  return nullptr;
}

// The pin stays consumed whatever the hosted backend answers; its clean-up
// runs after the reply.
Json pins_consume(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  // The result is the pin's cloud clip id, or none, in which case there is nothing to clean up on
  // the server. The local change is finished before any clean-up starts.
  auto cloud_id =
      change_library_or_inbox(ctx.states.library, ctx.clock(), [&](Write& w) { return clippings::consume(w, id); });
  ctx.shell.emit(kPinsUpdated, nullptr);
  if (cloud_id) {
    // The clip id is copied into the job because this handler's locals are gone when a queued job
    // runs. The shell is held by reference and must outlive the job.
    auto cleanup = [&shell = ctx.shell, clip = *cloud_id] { clippings::cleanup_server_clip(shell, clip); };
    // With no background queue, or one that turns the job down, the clean-up runs right here and
    // the reply waits for it. Either way it is attempted, not dropped.
    if (ctx.background == nullptr || !ctx.background->submit(cleanup)) cleanup();
  }
  return nullptr;
}

// ---- library images ------------------------------------------------------------------

Json library_image_get(const Args& args, Ctx& ctx) {
  const auto hash = args.get<std::string>("hash");
  // A hash the store does not hold is an ordinary result here, while clip_use_copy_image makes an
  // error of it.
  return json::to_value(with_library_or_inbox(
      ctx.states.library, [&](db::Connection& c) { return clippings::get_library_image(c, hash); }));
}

Json clip_use_copy_image(const Args& args, Ctx& ctx) {
  const auto hash = args.get<std::string>("hash");
  // Gives none when the library store has no such image; that is turned into an Invalid error
  // naming the hash, since the caller needs a copy to go on with. Other failures, such as no open
  // project, pass through as they are.
  auto copied = clippings::copy_into_project(ctx, hash);
  if (!copied) throw AppError::invalid("library image not found: " + hash);
  return json::to_value(*copied);
}

// The gallery of an alternative filled from addresses
// (clippings::attach_to_alternative).
Json alt_attach_gallery_images(const Args& args, Ctx& ctx) {
  const auto alt_id = args.get<std::string>("altId");
  const auto urls = args.get<std::vector<std::string>>("urls");
  const auto start = args.get<int32_t>("startPosition");
  return clippings::attach_to_alternative(ctx, alt_id, urls, start);
}

// ---- back-fill -------------------------------------------------------------------------

Json products_backfill_to_library(const Args&, Ctx& ctx) { return json::to_value(catalog::file_unfiled_products(ctx)); }

// Works in the opposite direction to products_backfill_to_library: the library is the source here
// and the alternatives are filled.
Json alternatives_backfill_from_library(const Args&, Ctx& ctx) {
  return json::to_value(clippings::fill_alternatives_from_library(ctx));
}

// A handler cannot be reached from outside until it has an entry here, because the functions have
// internal linkage. The string is the name callers use, so changing one breaks them even if the
// function keeps its name.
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
    {"library_catalog_list", library_catalog_list},
    {"catalog_update_price", catalog_update_price},
    {"catalog_update_text_field", catalog_update_text_field},
    {"library_file_product_template", library_file_product_template},
    {"catalog_reuse_product", catalog_reuse_product},
    {"catalog_reuse_alternative", catalog_reuse_alternative},
    {"pins_list", pins_list},
    {"pins_gallery_list", pins_gallery_list},
    {"pins_update", pins_update},
    {"pins_set_images", pins_set_images},
    {"pins_delete", pins_delete},
    {"pins_consume", pins_consume},
    {"library_image_get", library_image_get},
    {"clip_use_copy_image", clip_use_copy_image},
    {"alt_attach_gallery_images", alt_attach_gallery_images},
    {"products_backfill_to_library", products_backfill_to_library},
    {"alternatives_backfill_from_library", alternatives_backfill_from_library},
};

}  // namespace

// The span only views kCommands, which has static storage, so it stays valid for the whole run and
// callers own nothing.
std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::library
