#pragma once
// The values of a list's user-defined fields on its tasks. A task keeps them
// in one JSON object (column field_values) keyed by field id; a field without
// a value has no member. After a write the object is compact, its members in
// byte order of the ids (and nested members in byte order of their keys).
#include <string>
#include <string_view>

#include "dispatch/write.h"
#include "json/value.h"
#include "records/tasks.h"

namespace mosk::tasks::items {

// Checks `value` against a field's type and stored options; null passes for
// every type. AppError Invalid with the message of the first rule broken.
void validate_task_field_value(std::string_view type, std::string_view options, const Json& value);

// Sets (or, for null, removes) the task's value for the field and logs one
// "update" row with the field id as field and the old and new values as
// compact JSON ("null" for none). Always writes. Reports in this order: "task
// not found: ID", "task field not found: ID", "field belongs to a different
// list than the task", then the value's rule. A stored text that is not a
// JSON object counts as the empty object.
records::TaskRow set_task_field_value(dispatch::Write& w, const std::string& id, const std::string& field_id,
                                      const Json& value);

}  // namespace mosk::tasks::items
