/*
 * Maps the presenter's command names to handlers that unpack the arguments and pass them to the
 * functions for sets, subjects, rounds, cells, groups and the rounds check. Lists and previews run
 * on a plain connection through the dispatch read helpers, while edits run inside a Write. Edits
 * go through change(), which adds the grid event, except for two: storing a picture and folding a
 * group. Handlers hold no state and leave nearly all checking to the functions they call. The
 * table at the end is the only way out of the anonymous namespace, by way of commands().
 */
#include "presentations/presenter/commands.h"

#include <optional>
#include <string>
#include <vector>

#include "dispatch/write.h"
#include "images/asset_upload.h"
#include "json/record.h"
#include "presentations/presenter/cells.h"
#include "presentations/presenter/groups.h"
#include "presentations/presenter/rounds.h"
#include "presentations/presenter/rounds_check.h"
#include "presentations/presenter/sets.h"
#include "presentations/presenter/store.h"
#include "presentations/presenter/subjects.h"

namespace mosk::presenter {

namespace {

using dispatch::Args;
using dispatch::Ctx;
using dispatch::Write;
using Ids = std::vector<std::string>;

// Every open view of the grid reloads on this.
void grid_changed(Write& w) { w.emit("versions:updated", nullptr); }

// A change of the grid: the body's result as the reply (null for none), the
// event after the commit.
template <class Body>
Json change(Ctx& ctx, Body&& body) {
  // The body runs first and the event is requested after it, within the same write. A body that
  // throws never reaches grid_changed, so a refused edit does not make the views reload.
  return dispatch::write_reply(ctx, [&](Write& w) {
    // Decided at compile time, since a void result cannot be held in a variable. A lambda that
    // only calls its function, such as the delete handlers', lands here even if that function
    // returns something.
    if constexpr (std::is_void_v<std::invoke_result_t<Body&, Write&>>) {
      body(w);
      grid_changed(w);
    } else {
      // The result is held while the event is requested, then becomes the reply, so a client gets
      // the changed rows without a second request.
      auto result = body(w);
      grid_changed(w);
      return result;
    }
  });
}

// --- sets

Json presentation_sets_list(const Args&, Ctx& ctx) {
  return dispatch::read_reply(ctx, [](db::Connection& c) { return list_sets(c); });
}

// The usual shape of an edit: arguments are read into locals before the write begins, and the
// lambda borrows them by reference. That works because the reply is this function's return value,
// so the body has to finish first.
Json presentation_set_create(const Args& args, Ctx& ctx) {
  const auto label = args.get<std::string>("label");
  return change(ctx, [&](Write& w) { return create_set(w, label); });
}

Json presentation_set_rename(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto label = args.get<std::string>("label");
  return change(ctx, [&](Write& w) { return rename_set(w, id, label); });
}

// The lambda returns nothing, so change() replies null.
Json presentation_set_delete(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  return change(ctx, [&](Write& w) { delete_set(w, id); });
}

// --- subjects

Json presentation_subjects_list(const Args& args, Ctx& ctx) {
  const auto set_id = args.get<std::string>("setId");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return list_subjects(c, set_id); });
}

// Takes no set id, unlike presentation_subjects_list, and so ignores its arguments.
Json presentation_subjects_list_all(const Args&, Ctx& ctx) {
  return dispatch::read_reply(ctx, [](db::Connection& c) { return list_all_subjects(c); });
}

Json presentation_subject_create(const Args& args, Ctx& ctx) {
  const auto set_id = args.get<std::string>("setId");
  const auto label = args.get<std::string>("label");
  return change(ctx, [&](Write& w) { return create_subject(w, set_id, label); });
}

Json presentation_subject_rename(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto label = args.get<std::string>("label");
  return change(ctx, [&](Write& w) { return rename_subject(w, id, label); });
}

// The client sends ids in their new order, not positions; numbering is left to the function
// called.
Json presentation_subjects_reorder(const Args& args, Ctx& ctx) {
  const auto set_id = args.get<std::string>("setId");
  const auto ids = args.get<Ids>("orderedIds");
  return change(ctx, [&](Write& w) { return reorder_subjects(w, set_id, ids); });
}

// groupId may be left out; the absence is passed on as an empty optional rather than turned into
// an empty string.
Json presentation_subject_set_group(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto group_id = args.get_opt<std::string>("groupId");
  return change(ctx, [&](Write& w) { return set_subject_group(w, id, group_id); });
}

// Asks about the cells on the subject's side of the grid; the preview for a version calls the same
// reader with "version_id". The column name is a literal in both handlers, and only the id comes
// from the arguments.
Json presentation_subject_delete_preview(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return live_cells_of(c, "subject_id", id); });
}

Json presentation_subject_delete(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  return change(ctx, [&](Write& w) { delete_subject(w, id); });
}

// --- presentation versions (rounds)

Json presentation_versions_list(const Args& args, Ctx& ctx) {
  const auto set_id = args.get<std::string>("setId");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return list_versions(c, set_id); });
}

// Commands say "version" where the functions below say "round"; both mean a row of
// presentation_versions.
Json presentation_version_create(const Args& args, Ctx& ctx) {
  const auto set_id = args.get<std::string>("setId");
  const auto label = args.get<std::string>("label");
  return change(ctx, [&](Write& w) { return create_round(w, set_id, label); });
}

Json presentation_version_rename(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto label = args.get<std::string>("label");
  return change(ctx, [&](Write& w) { return rename_round(w, id, label); });
}

Json presentation_versions_reorder(const Args& args, Ctx& ctx) {
  const auto set_id = args.get<std::string>("setId");
  const auto ids = args.get<Ids>("orderedIds");
  return change(ctx, [&](Write& w) { return reorder_rounds(w, set_id, ids); });
}

Json presentation_version_delete(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  return change(ctx, [&](Write& w) { delete_round(w, id); });
}

// Changes nothing: it runs as a read, so a client can show what a delete would touch before
// sending the delete itself.
Json presentation_version_delete_preview(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return live_cells_of(c, "version_id", id); });
}

Json presentation_version_money_set(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  // Filled by position, so the order must match the fields of RoundMoney. Currency and madeBy are
  // both optional text: swapping those two would still compile and store each in the other's
  // place. Only paid is required; the other three may be absent.
  RoundMoney money{args.get_opt<double>("amount"), args.get_opt<std::string>("currency"), args.get<bool>("paid"),
                   args.get_opt<std::string>("madeBy")};
  return change(ctx, [&](Write& w) { return set_round_money(w, id, money); });
}

// An absent deliveredOn is handed on as none, so the function called can tell it from a given
// date.
Json presentation_version_delivered_set(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto delivered_on = args.get_opt<std::string>("deliveredOn");
  return change(ctx, [&](Write& w) { return set_round_delivered(w, id, delivered_on); });
}

// The reply carries the cells that changed and the number of approved ones passed over. The grid
// event goes out even when no cell needed changing, as change() does not look at the result.
Json presentation_version_mark_sent(const Args& args, Ctx& ctx) {
  const auto version_id = args.get<std::string>("versionId");
  return change(ctx, [&](Write& w) { return mark_version_sent(w, version_id); });
}

// --- cells

Json presentation_cells_list(const Args& args, Ctx& ctx) {
  const auto set_id = args.get<std::string>("setId");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return list_cells(c, set_id); });
}

// Carries only the hash of the picture; the picture data travels separately, through
// presentation_asset_store. The same command serves a first placement, a replacement and the
// return of a cleared cell, as set_cell tells these apart.
Json presentation_cell_set(const Args& args, Ctx& ctx) {
  const auto subject_id = args.get<std::string>("subjectId");
  const auto version_id = args.get<std::string>("versionId");
  const auto image_hash = args.get<std::string>("imageHash");
  return change(ctx, [&](Write& w) { return set_cell(w, subject_id, version_id, image_hash); });
}

// The status is passed on as plain text; set_status compares it with kCellStatuses, so a new
// status needs no change here.
Json presentation_cell_status_set(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto status = args.get<std::string>("status");
  return change(ctx, [&](Write& w) { return set_cell_status(w, id, status); });
}

// Leaving out the note removes the stored one: none reaches set_cell_note and is written as NULL.
Json presentation_cell_note_set(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto note = args.get_opt<std::string>("note");
  return change(ctx, [&](Write& w) { return set_cell_note(w, id, note); });
}

// Calls the logged variant; clear_cell alone would change the row without a change-log entry.
Json presentation_cell_clear(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  return change(ctx, [&](Write& w) { clear_cell_logged(w, id); });
}

// Stores the picture only: no change-log row, no meta stamp, no event.
Json presentation_asset_store(const Args& args, Ctx& ctx) {
  const auto data_url = args.get_data_url("dataUrl");
  const auto width = args.get<uint32_t>("width");
  const auto height = args.get<uint32_t>("height");
  // Does not go through change() because no cell points to the picture yet; the views reload when
  // presentation_cell_set places its hash.
  return dispatch::write(
      ctx, [&](Write& w) { return images::store_asset_data_url(w.conn, data_url, width, height, w.now()); });
}

// --- groups

Json presentation_groups_list(const Args& args, Ctx& ctx) {
  const auto parent_id = args.get<std::string>("parentId");
  const auto axis = args.get<std::string>("axis");
  return dispatch::read_reply(ctx, [&](db::Connection& c) {
    // The axis is checked here because this handler calls the listing directly. For create and
    // reorder the check sits inside the function called.
    check_axis(axis);
    return list_groups(c, parent_id, axis);
  });
}

// Still takes an axis although create_group accepts only "row": "column" gets its own refusal and
// any other value the general one.
Json presentation_group_create(const Args& args, Ctx& ctx) {
  const auto parent_id = args.get<std::string>("parentId");
  const auto axis = args.get<std::string>("axis");
  const auto label = args.get<std::string>("label");
  return change(ctx, [&](Write& w) { return create_group(w, parent_id, axis, label); });
}

Json presentation_group_rename(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto label = args.get<std::string>("label");
  return change(ctx, [&](Write& w) { return rename_group(w, id, label); });
}

// Folding a group is a view setting: no event.
Json presentation_group_set_collapsed(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto collapsed = args.get<bool>("collapsed");
  // Although only a view setting, it is a real write: the flag is kept in the group's row and
  // updated_at moves with it.
  return dispatch::write_reply(ctx, [&](Write& w) { return set_group_collapsed(w, id, collapsed); });
}

Json presentation_groups_reorder(const Args& args, Ctx& ctx) {
  const auto parent_id = args.get<std::string>("parentId");
  const auto axis = args.get<std::string>("axis");
  const auto ids = args.get<Ids>("orderedIds");
  return change(ctx, [&](Write& w) { return reorder_groups(w, parent_id, axis, ids); });
}

// Gives the number of members that deleting the group would move to a neighbour:
// group_member_count and delete_group select them by the same condition, this group_id and not
// deleted.
Json presentation_group_delete_preview(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return group_member_count(c, id); });
}

Json presentation_group_delete(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  return change(ctx, [&](Write& w) { delete_group(w, id); });
}

// --- rounds check

Json presentation_rounds_check_list(const Args& args, Ctx& ctx) {
  const auto set_id = args.get<std::string>("setId");
  return dispatch::read_reply(ctx, [&](db::Connection& c) { return list_findings(c, set_id); });
}

// Replies null and still triggers a reload of the grid.
Json presentation_rounds_check_keep_apart(const Args& args, Ctx& ctx) {
  const auto set_id = args.get<std::string>("setId");
  const auto key = args.get<std::string>("key");
  return change(ctx, [&](Write& w) { keep_apart(w, set_id, key); });
}

// Unlike keep_apart this replies with what join_rounds returns. keepId is read as a required
// argument, so the caller has to name a round.
Json presentation_rounds_check_join(const Args& args, Ctx& ctx) {
  const auto set_id = args.get<std::string>("setId");
  const auto key = args.get<std::string>("key");
  const auto keep_id = args.get<std::string>("keepId");
  return change(ctx, [&](Write& w) { return join_rounds(w, set_id, key, keep_id); });
}

Json presentation_versions_v82_log(const Args&, Ctx& ctx) {
  // A missing log becomes a JSON null instead of an error. The handler uses read rather than
  // read_reply because the lambda already yields Json.
  return dispatch::read(ctx, [](db::Connection& c) -> Json { return read_v82_log(c).value_or(nullptr); });
}

// A handler missing from this table cannot be called, as nothing outside this namespace sees it.
// Each entry pairs a public name with a function of the same name; renaming the string changes
// what clients must send, renaming the function does not.
constexpr dispatch::HandlerEntry kCommands[] = {
    {"presentation_sets_list", presentation_sets_list},
    {"presentation_set_create", presentation_set_create},
    {"presentation_set_rename", presentation_set_rename},
    {"presentation_set_delete", presentation_set_delete},
    {"presentation_subjects_list", presentation_subjects_list},
    {"presentation_subjects_list_all", presentation_subjects_list_all},
    {"presentation_subject_create", presentation_subject_create},
    {"presentation_subject_rename", presentation_subject_rename},
    {"presentation_subjects_reorder", presentation_subjects_reorder},
    {"presentation_subject_set_group", presentation_subject_set_group},
    {"presentation_subject_delete_preview", presentation_subject_delete_preview},
    {"presentation_subject_delete", presentation_subject_delete},
    {"presentation_versions_list", presentation_versions_list},
    {"presentation_version_create", presentation_version_create},
    {"presentation_version_rename", presentation_version_rename},
    {"presentation_versions_reorder", presentation_versions_reorder},
    {"presentation_version_delete", presentation_version_delete},
    {"presentation_version_delete_preview", presentation_version_delete_preview},
    {"presentation_version_money_set", presentation_version_money_set},
    {"presentation_version_delivered_set", presentation_version_delivered_set},
    {"presentation_version_mark_sent", presentation_version_mark_sent},
    {"presentation_cells_list", presentation_cells_list},
    {"presentation_cell_set", presentation_cell_set},
    {"presentation_cell_status_set", presentation_cell_status_set},
    {"presentation_cell_note_set", presentation_cell_note_set},
    {"presentation_cell_clear", presentation_cell_clear},
    {"presentation_asset_store", presentation_asset_store},
    {"presentation_groups_list", presentation_groups_list},
    {"presentation_group_create", presentation_group_create},
    {"presentation_group_rename", presentation_group_rename},
    {"presentation_group_set_collapsed", presentation_group_set_collapsed},
    {"presentation_groups_reorder", presentation_groups_reorder},
    {"presentation_group_delete_preview", presentation_group_delete_preview},
    {"presentation_group_delete", presentation_group_delete},
    {"presentation_rounds_check_list", presentation_rounds_check_list},
    {"presentation_rounds_check_keep_apart", presentation_rounds_check_keep_apart},
    {"presentation_rounds_check_join", presentation_rounds_check_join},
    {"presentation_versions_v82_log", presentation_versions_v82_log},
};

}  // namespace

// The span points into a constant array with static storage, so it stays valid for the whole run
// of the program.
std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::presenter
