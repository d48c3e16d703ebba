/*
 * Lists the later part of the schema history in version order, mixing embedded scripts with repair
 * functions. The caller appends it to the earlier steps and checks the numbering, so each entry's
 * place here counts.
 */
#include "db/migrations/cases_rebuild.h"
#include "db/migrations/data_repairs/steps_58_to_82.h"
#include "db/migrations/migrations.h"

namespace mosk::db::migrations {

std::vector<Step> steps_38_to_84() {
  std::vector<Step> t;
  t.push_back(sql_step(38));
  t.push_back(sql_step(39));
  // The rebuild script runs inside a code step, which defers the foreign-key
  // checks that a script may not switch; the step keeps the script in `sql`.
  std::string_view v40_script = sql_step(40).sql;
  // The lambda keeps only a view; the embedded text behind it outlives the temporary Step it was
  // taken from.
  t.push_back(code_step(40, "migrate_v40_cases_rebuild",
                        [v40_script](Connection& conn) { migrate_v40_cases_rebuild(conn, v40_script); }));
  // The kind stays Code, so the runner calls the function and does not execute this text a second
  // time.
  t.back().sql = v40_script;
  for (int v = 41; v <= 57; ++v) t.push_back(sql_step(v));
  t.push_back(code_step(58, "migrate_v58_notes_to_notes_layer", data_repairs::migrate_v58_notes_to_notes_layer));
  for (int v = 59; v <= 64; ++v) t.push_back(sql_step(v));
  t.push_back(code_step(65, "migrate_v65_presentation_sets", data_repairs::migrate_v65_presentation_sets));
  t.push_back(sql_step(66));
  t.push_back(code_step(67, "migrate_v67_default_groups", data_repairs::migrate_v67_default_groups));
  t.push_back(code_step(68, "migrate_v68_row_group_columns", data_repairs::migrate_v68_row_group_columns));
  t.push_back(sql_step(69));
  t.push_back(code_step(70, "migrate_v70_digit_keys", data_repairs::migrate_v70_digit_keys));
  for (int v = 71; v <= 81; ++v) t.push_back(sql_step(v));
  t.push_back(code_step(82, "migrate_v82_presenter_repair", data_repairs::migrate_v82_presenter_repair));
  t.push_back(sql_step(83));
  // The table's length is the supported version, so a step appended after this one raises it.
  t.push_back(sql_step(84));
  return t;
}

}  // namespace mosk::db::migrations
