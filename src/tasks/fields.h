#pragma once
// Task fields: the user-defined columns of one task list, in either store.
// A field's id, list, key and type are fixed at creation; its label, options
// and position change. The values themselves live in each task's
// field_values, keyed by field id, and are not touched here.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "records/tasks.h"

namespace mosk::tasks::fields {

using records::TaskFieldRow;

// The nine field types, in the order the refusal names them.
inline constexpr std::array<std::string_view, 9> kAllowedFieldTypes = {
    "checkbox", "text", "long_text", "single_select", "multi_select", "person", "date", "number", "checklist"};

// AppError Invalid "field type must be one of: ..." unless `type` is one of
// the nine, exactly (case-sensitive, untrimmed).
void require_field_type(std::string_view type);
// The options a new field of `type` gets when none are given.
std::string default_options(std::string_view type);
// The options must be a JSON object; for the two select types with a
// "choices" array whose elements each have a string "id" and "label". Other
// members are not examined. AppError Invalid with the fixed texts otherwise.
void validate_field_options(std::string_view type, std::string_view options);
// The key a label gives: lower-cased, ASCII letters and digits kept, every
// run of anything else one "_" between them; "field" when nothing is kept.
std::string slug_from_label(std::string_view label);

// The live fields carrying `list_id` by position, then created_at; the list
// itself is not consulted.
std::vector<TaskFieldRow> list_task_fields(db::Connection& conn, const std::string& list_id);
// The live field; db::NoRowsError when there is none (read right after a write).
TaskFieldRow get_task_field(db::Connection& conn, const std::string& id);
// A new field after the list's last live one, keyed by the label's slug made
// unique among the list's live fields (base, base_2, base_3 ...). The list
// must be live; type and options are the caller's checked values.
TaskFieldRow create_task_field(dispatch::Write& w, const std::string& list_id, const std::string& label,
                               const std::string& type, const std::string& options);
// A label equal to the stored one, byte for byte, writes nothing; the key never changes.
TaskFieldRow rename_task_field(dispatch::Write& w, const std::string& id, const std::string& label);
// Checks the options against the stored type and stores them, also when unchanged.
TaskFieldRow set_task_field_options(dispatch::Write& w, const std::string& id, const std::string& options);
// The complete-set reorder over the list's live fields; returns them after it.
std::vector<TaskFieldRow> reorder_task_fields(dispatch::Write& w, const std::string& list_id,
                                              const std::vector<std::string>& ordered_ids);
// Soft-deletes the field, which frees its key; task values stay.
void delete_task_field(dispatch::Write& w, const std::string& id);

TaskFieldRow task_field_from_row(const db::Statement& st);

}  // namespace mosk::tasks::fields
