#pragma once
// The report of the presenter repair (schema step 82), stored once in meta
// under "versions_v82_log" as compact JSON. Member names, order and value
// forms are a stored format that the versions presenter reads back.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mosk::db::migrations::data_repairs {

// A version as reported: room is the room label of its room.
struct V82VersionRef {
  std::string version_id;
  std::string label;
  std::string room;
  std::optional<double> amount;
  std::optional<std::string> currency;
  std::optional<std::string> made_by;
  bool paid = false;
};

struct V82Merge {
  std::string label;
  std::string kept_version_id;
  std::vector<V82VersionRef> merged_away;
  std::optional<double> amount;
  std::optional<std::string> currency;
  std::optional<std::string> made_by;
  bool paid = false;
};

struct V82ConflictMember {
  V82VersionRef version;
  std::string new_label;
};

struct V82Conflict {
  std::string label;
  std::vector<V82ConflictMember> members;
};

struct V82DuplicatePair {
  V82VersionRef first;
  V82VersionRef second;
};

struct V82StillToPay {
  std::string made_by;
  std::string currency;
  double total = 0;
};

struct V82SetReport {
  std::string set_id;
  std::string set_label;
  std::vector<V82Merge> merges;
  std::vector<V82Conflict> conflicts;
  std::vector<V82DuplicatePair> suspected_duplicates;
  std::vector<V82StillToPay> still_to_pay_before;
  std::vector<V82StillToPay> still_to_pay_after;
};

struct V82HiddenVersion {
  std::string version_id;
  std::string label;
  std::optional<std::string> row_group_id;
  std::string reason;  // "no_room", "room_deleted" or "set_deleted"
};

struct V82LoserCell {
  std::string cell_id;
  std::string subject_id;
  std::string version_id;
  std::string image_hash;
  std::string status;
};

struct V82UntouchedCell {
  std::string cell_id;
  std::string subject_id;
  std::string version_id;
  std::string image_hash;
  std::string reason;  // "subject_without_room" or "version_deleted"
};

struct V82FoldedGroup {
  std::string group_id;
  std::string label;
};

struct VersionsV82Log {
  std::string migrated_at;
  std::vector<V82SetReport> sets;
  std::vector<V82HiddenVersion> hidden_versions;
  std::vector<V82LoserCell> losers;
  std::vector<V82UntouchedCell> untouched_cells;
  std::vector<V82FoldedGroup> folded_column_groups;
  int64_t widgets_remapped = 0;
  std::optional<std::string> scratch_version_id;
  int64_t live_pictures_before = 0;
  int64_t live_pictures_after = 0;
};

// The compact JSON text of the log, members in the order of the structs
// above; absent values are written as null. A failure of the JSON writer is
// AppError Json.
std::string write_versions_v82_log(const VersionsV82Log& log);

}  // namespace mosk::db::migrations::data_repairs
