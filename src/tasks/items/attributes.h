#pragma once
// The single-attribute setters of a task: done, notes, due date, priority,
// assignee, image attachments and the schedule link. Each runs in the write
// path of the chosen store, reads the stored value of the live task ("task
// not found: ID" when there is none), and logs one "update" row with the
// column as field. Equal values write nothing, except for attachments, which
// are always written. The value checks belong to the command and run before
// any store is locked.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "dispatch/write.h"
#include "records/search.h"
#include "records/tasks.h"

namespace mosk::tasks::items {

// The closed set of priorities, in the order the refusal lists them.
inline constexpr std::array<std::string_view, 3> kAllowedPriorities = {"low", "medium", "high"};

// ---- checks made by the commands, before the route -----------------------------
// AppError Invalid "due_date must be a plain YYYY-MM-DD date" unless the date
// is none or exactly four-two-two digits naming a real day. The zero-padded
// form is required because the due-or-urgent query compares stored dates
// as text.
void require_due_date(const std::optional<std::string>& due_date);
// AppError Invalid "priority must be one of: low, medium, high" unless the
// priority is none or one of the set exactly.
void require_priority(const std::optional<std::string>& priority);
// Schedule links and image attachments exist only in a project file:
// AppError Invalid "SUBJECT requires an open project - it has no meaning for
// a task with no project" for the overhead scope.
void require_project_scope(records::TaskScope scope, std::string_view subject);
inline constexpr std::string_view kScheduleLinkSubject = "linking a task to a schedule item";
inline constexpr std::string_view kAttachmentsSubject = "task image attachments";
// A JSON array of objects whose "hash", "name" and "mime" members are
// strings (further members allowed); AppError Invalid with the fixed texts.
void require_attachments(std::string_view text);

// ---- the setters ---------------------------------------------------------------

records::TaskRow set_done(dispatch::Write& w, const std::string& id, bool done);
records::TaskRow set_notes(dispatch::Write& w, const std::string& id, const std::optional<std::string>& notes);
records::TaskRow set_due_date(dispatch::Write& w, const std::string& id, const std::optional<std::string>& due_date);
records::TaskRow set_priority(dispatch::Write& w, const std::string& id, const std::optional<std::string>& priority);
records::TaskRow set_assignee_name(dispatch::Write& w, const std::string& id,
                                   const std::optional<std::string>& assignee_name);
// Project store only. The column's reference checks the item: an id that is
// no schedule item fails with the foreign-key error (Sqlite); a soft-deleted
// item still satisfies it.
records::TaskRow set_schedule_item(dispatch::Write& w, const std::string& id,
                                   const std::optional<std::string>& schedule_item_id);
// Project store only. Stores the checked text exactly as sent and logs the
// old and new texts as they are.
records::TaskRow set_attachments(dispatch::Write& w, const std::string& id, const std::string& attachments);

}  // namespace mosk::tasks::items
