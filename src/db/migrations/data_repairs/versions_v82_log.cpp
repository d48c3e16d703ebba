/*
 * Turns the repair log into JSON text. Each json_record overload pairs the members of one log type
 * with their JSON keys, and write_versions_v82_log passes the top-level log to json::to_text,
 * which uses these descriptions. Types used inside others come first, because the functions return
 * auto and need their definition before they are used. The key strings shape the text stored in
 * meta: renaming a C++ member leaves it as it is, while changing a string does not.
 */
#include "db/migrations/data_repairs/versions_v82_log.h"

#include "error/app_error.h"
#include "json/record.h"

namespace mosk::db::migrations::data_repairs {

inline auto json_record(json::Tag<V82VersionRef>) {
  return json::record<V82VersionRef>(
      "V82VersionRef", json::field("versionId", &V82VersionRef::version_id),
      json::field("label", &V82VersionRef::label), json::field("room", &V82VersionRef::room),
      json::field("amount", &V82VersionRef::amount), json::field("currency", &V82VersionRef::currency),
      json::field("madeBy", &V82VersionRef::made_by), json::field("paid", &V82VersionRef::paid));
}

// The amount, currency, maker and paid flag are the combined result, not what the kept version
// held before the merge. mergedAway lists only the copies that were folded in, each with its old
// values.
inline auto json_record(json::Tag<V82Merge>) {
  return json::record<V82Merge>(
      "V82Merge", json::field("label", &V82Merge::label), json::field("keptVersionId", &V82Merge::kept_version_id),
      json::field("mergedAway", &V82Merge::merged_away), json::field("amount", &V82Merge::amount),
      json::field("currency", &V82Merge::currency), json::field("madeBy", &V82Merge::made_by),
      json::field("paid", &V82Merge::paid));
}

// The nested version still carries the old label, so old and new can be read side by side.
inline auto json_record(json::Tag<V82ConflictMember>) {
  return json::record<V82ConflictMember>("V82ConflictMember", json::field("version", &V82ConflictMember::version),
                                         json::field("newLabel", &V82ConflictMember::new_label));
}

// The label is the first member's, as it was spelled before the renaming.
inline auto json_record(json::Tag<V82Conflict>) {
  return json::record<V82Conflict>("V82Conflict", json::field("label", &V82Conflict::label),
                                   json::field("members", &V82Conflict::members));
}

// Both versions are described as they stand after merging and relabelling.
inline auto json_record(json::Tag<V82DuplicatePair>) {
  return json::record<V82DuplicatePair>("V82DuplicatePair", json::field("first", &V82DuplicatePair::first),
                                        json::field("second", &V82DuplicatePair::second));
}

inline auto json_record(json::Tag<V82StillToPay>) {
  return json::record<V82StillToPay>("V82StillToPay", json::field("madeBy", &V82StillToPay::made_by),
                                     json::field("currency", &V82StillToPay::currency),
                                     json::field("total", &V82StillToPay::total));
}

// The two totals show what merging did to the money: an unpaid version of 100 copied into three
// rooms counts as 300 before and 100 after.
inline auto json_record(json::Tag<V82SetReport>) {
  return json::record<V82SetReport>(
      "V82SetReport", json::field("setId", &V82SetReport::set_id), json::field("setLabel", &V82SetReport::set_label),
      json::field("merges", &V82SetReport::merges), json::field("conflicts", &V82SetReport::conflicts),
      json::field("suspectedDuplicates", &V82SetReport::suspected_duplicates),
      json::field("stillToPayBefore", &V82SetReport::still_to_pay_before),
      json::field("stillToPayAfter", &V82SetReport::still_to_pay_after));
}

// rowGroupId is empty when the version names no room at all; otherwise it can name a deleted or
// missing group.
inline auto json_record(json::Tag<V82HiddenVersion>) {
  return json::record<V82HiddenVersion>(
      "V82HiddenVersion", json::field("versionId", &V82HiddenVersion::version_id),
      json::field("label", &V82HiddenVersion::label), json::field("rowGroupId", &V82HiddenVersion::row_group_id),
      json::field("reason", &V82HiddenVersion::reason));
}

// versionId is where the picture was when it lost. A swap may have moved its row to another
// version since, so look the row up by cellId.
inline auto json_record(json::Tag<V82LoserCell>) {
  return json::record<V82LoserCell>(
      "V82LoserCell", json::field("cellId", &V82LoserCell::cell_id),
      json::field("subjectId", &V82LoserCell::subject_id), json::field("versionId", &V82LoserCell::version_id),
      json::field("imageHash", &V82LoserCell::image_hash), json::field("status", &V82LoserCell::status));
}

// The reason is either "subject_without_room" or "version_deleted".
inline auto json_record(json::Tag<V82UntouchedCell>) {
  return json::record<V82UntouchedCell>(
      "V82UntouchedCell", json::field("cellId", &V82UntouchedCell::cell_id),
      json::field("subjectId", &V82UntouchedCell::subject_id),
      json::field("versionId", &V82UntouchedCell::version_id),
      json::field("imageHash", &V82UntouchedCell::image_hash), json::field("reason", &V82UntouchedCell::reason));
}

inline auto json_record(json::Tag<V82FoldedGroup>) {
  return json::record<V82FoldedGroup>("V82FoldedGroup", json::field("groupId", &V82FoldedGroup::group_id),
                                      json::field("label", &V82FoldedGroup::label));
}

// losers holds pictures, while merged-away versions are found under the merges of each set.
// scratchVersionId is set only if at least one swap was needed.
inline auto json_record(json::Tag<VersionsV82Log>) {
  return json::record<VersionsV82Log>(
      "VersionsV82Log", json::field("migratedAt", &VersionsV82Log::migrated_at),
      json::field("sets", &VersionsV82Log::sets), json::field("hiddenVersions", &VersionsV82Log::hidden_versions),
      json::field("losers", &VersionsV82Log::losers), json::field("untouchedCells", &VersionsV82Log::untouched_cells),
      json::field("foldedColumnGroups", &VersionsV82Log::folded_column_groups),
      json::field("widgetsRemapped", &VersionsV82Log::widgets_remapped),
      json::field("scratchVersionId", &VersionsV82Log::scratch_version_id),
      json::field("livePicturesBefore", &VersionsV82Log::live_pictures_before),
      json::field("livePicturesAfter", &VersionsV82Log::live_pictures_after));
}

// Any standard exception from the JSON writer leaves as an AppError with the same message. The
// caller builds this text before inserting the meta row, so a failure here means the repair is not
// marked as done.
std::string write_versions_v82_log(const VersionsV82Log& log) {
  try {
    return json::to_text(log);
  } catch (const std::exception& e) {
    throw AppError::json(e.what());
  }
}

}  // namespace mosk::db::migrations::data_repairs
