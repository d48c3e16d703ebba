#pragma once
// Checklist slots: the items of a permit case, each in one section of its
// case or outside every section (its group). A slot anchors its attachments,
// their overlays and form values, its document and linked correspondence;
// soft_delete_slot_children removes those when the slot goes.
//
// Reads take the project connection; writes take the command's Write. A
// missing or deleted slot is AppError Invalid "byggesak slot not found: ID".
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "dispatch/write.h"
#include "records/permits.h"

namespace mosk::byggesak::slots {

using records::ByggesakSlot;

inline constexpr std::array<std::string_view, 4> kAllowedSlotType = {"form", "drawing", "document", "file"};
inline constexpr std::array<std::string_view, 7> kAllowedStatus = {
    "draft", "submitted", "under_review", "approved", "approved_with_conditions", "rejected", "needs_revision"};
inline constexpr std::array<std::string_view, 3> kAllowedApplicability = {"required", "conditional",
                                                                          "not_applicable"};

// The live slot `id`; db::NoRowsError when there is none.
ByggesakSlot get_slot(db::Connection& conn, std::string_view id);
// Every live slot of the case, all groups, by position then creation time.
std::vector<ByggesakSlot> list_for_case(db::Connection& conn, std::string_view case_id);

// Stamps `now` on the slot's live correspondence, the live overlay elements
// of any of its attachments (deleted revisions included), its live
// attachments and documents, and removes its attachments' form values. The
// slot row itself is left alone; logs nothing.
void soft_delete_slot_children(db::Connection& conn, std::string_view slot_id, std::string_view now);

// After the last live slot of its group. The case must be live and a given
// section live and of the same case.
std::string create_slot(dispatch::Write& w, const std::string& case_id, const std::optional<std::string>& section_id,
                        const std::string& title, const std::optional<std::string>& source_url);
// An unchanged title writes nothing.
void rename_slot(dispatch::Write& w, const std::string& id, const std::string& title);
void delete_slot(dispatch::Write& w, const std::string& id);
// Renumbers one group (a section's slots, or the case's slots outside every
// section) 1, 2, 3 ... in the order given, which must name exactly them.
void reorder_slots(dispatch::Write& w, const std::string& case_id, const std::optional<std::string>& section_id,
                   const std::vector<std::string>& ordered_ids);

// One member of the per-field setters: the columns and their values, and the
// one change row (field, new value; the old value is not logged). Writes and
// logs even when nothing changes.
struct FieldChange {
  std::vector<std::pair<std::string_view, db::Value>> columns;  // the callers' constants
  std::string logged_field;
  std::string logged_value;
};
void set_fields(dispatch::Write& w, const std::string& id, const FieldChange& change);

}  // namespace mosk::byggesak::slots
