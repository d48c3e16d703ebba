/*
 * Maps the computed schedule to named JSON fields, one function per struct. The field strings are
 * what a reader of the reply sees, so renaming a C++ member leaves the reply alone while editing a
 * string changes it.
 */
#pragma once
// The schedule computation written as the reply of schedule_compute.
#include "json/record.h"
#include "records/date_text.h"
#include "schedule/cpm.h"

namespace mosk::schedule::cpm {

// Stands in the namespace of CpmRow, where argument-dependent lookup on the tag finds it. The
// record name differs from the C++ type name.
inline auto json_record(json::Tag<CpmRow>) {
  using R = CpmRow;
  using json::field;
  return json::record<R>("CpmItemResult", field("id", &R::id), field("early_start", &R::early_start),
                         field("early_finish", &R::early_finish), field("late_start", &R::late_start),
                         field("late_finish", &R::late_finish), field("total_float", &R::total_float),
                         field("free_float", &R::free_float), field("is_critical", &R::is_critical),
                         field("is_near_critical", &R::is_near_critical),
                         field("on_longest_path", &R::on_longest_path));
}
inline auto json_record(json::Tag<ScheduleComputation>) {
  using R = ScheduleComputation;
  return json::record<R>("ScheduleComputation", json::field("items", &R::items),
                         json::field("project_start", &R::project_start),
                         json::field("project_finish", &R::project_finish));
}

}  // namespace mosk::schedule::cpm
