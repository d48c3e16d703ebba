// Written forms of the records: one golden text per record (compact, and
// indented for the records kept in files), keys in order, none as null.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "records/account.h"
#include "records/alternatives.h"
#include "records/arguments.h"
#include "records/document.h"
#include "records/events.h"
#include "records/price_scope.h"
#include "records/ref_format.h"
#include "records/summary_request.h"
#include "records/clips.h"
#include "records/permits.h"
#include "records/products.h"
#include "records/replies.h"
#include "records/search.h"
#include "schedule/cpm_record.h"
#include "records/schedule.h"
#include "records/templates.h"
#include "dispatch/data_url.h"

namespace mosk::records {
namespace records_write_test {

// The one timestamp used for created, updated and captured times. The goldens spell it out in
// full, so a change here must be repeated in each expected text that contains it.
const char* const kT1 = "2026-03-02T10:00:00.000Z";

ByggesakDeadline deadline() { return {"kommune", "Answer due", "2026-04-01", "statutory"}; }

// The two slots of Drawings complement each other: the address, type and attachment are filled in
// the first and empty in the second, while the applicability note and notes are the other way
// round. Each nullable slot field is thus written once as a value and once as null. Forms has no
// slots, which gives an empty list in the output and makes the summary count two sections and 2 +
// 0 = 2 slots.
ByggesakTemplate permit_template() {
  ByggesakTemplateSlot with_file{"Site plan", "required", std::nullopt, "https://x/form", 1, "drawing",
                                 ByggesakTemplateAttachment{"b1", "plan.pdf", "application/pdf"}, std::nullopt};
  ByggesakTemplateSlot plain{"Neighbour notice", "conditional", "if close", std::nullopt, 2, std::nullopt,
                             std::nullopt, "n"};
  return {"bt1", "Garage", "Small garage", {{"Drawings", 1, {with_file, plain}, "s", std::nullopt}, {"Forms", 2, {}, std::nullopt, std::nullopt}}};
}

Template project_template() { return {"t1", "Kitchen", "", {{"Sink", "Kitchen", std::nullopt}}, false}; }

// The order of the values is that of the written keys, which are camelCase here, from id to
// updatedAt. The amount 12500 is written as 12500.0 because it is a floating-point field, whereas
// the integer position 0 stays 0. The empty group id comes out as null.
PresentationVersion version() {
  return {"v1", "Round 1", 0, "s1", std::nullopt, 12500, "NOK", true, "Kari", "2026-02-01", kT1, kT1};
}

// The reason is given, not worked out from the due date, so no clock is involved. Its enum value
// is written as the word overdue. The record is checked alone in both layouts and once more inside
// the home snapshot.
DueOrUrgentTask due_task() { return {"k1", "l1", "Order tiles", "2026-03-01", "high", DueReason::Overdue}; }

// One row of the table below. written is a std::string that keeps the result of the writer call
// until the loop compares it, while what and expected point at literals that live as long as the
// program. The label is printed on a mismatch, since the long texts alone do not show which row
// failed.
struct Golden {
  const char* what;
  std::string written;
  const char* expected;
};

// Records with many optional fields are filled member by member first, so a member not named keeps
// its default and the golden shows what that default is. The table then turns each record into
// text through json::to_text or to_ipc_json, and both are expected to give compact text with no
// spaces around keys and values. An absent record is the bare word null, as the rows without clip
// metadata, image or selection show.
TEST(RecordWriters, CompactGoldens) {
  // Only the product id is set, so the golden pins the defaults of the other members: absent
  // values are null, the alternative count 0, the flags false, the image list [] and the waste
  // percentage 0.0, not null. The copy below must be taken after the id is set, or it would lack
  // it.
  ProductSummary empty_summary;
  empty_summary.product_id = "p1";
  ProductSummary chosen = empty_summary;
  chosen.alt_count = 2;
  chosen.has_chosen = true;
  chosen.cover_image_hash = "h1";
  chosen.image_hashes = {"h1", "h2"};
  chosen.cover_alt_id = "a1";
  chosen.chosen_total = 2500;
  chosen.chosen_currency = "NOK";
  chosen.chosen_units_to_buy = 3;
  // This is 2500 / 3 in the shortest digits that read back as the same double. The writer must
  // neither round it to fewer places nor print extra ones.
  chosen.chosen_effective_rate = 833.3333333333334;
  chosen.chosen_effective_rate_unit = "m2";
  chosen.chosen_vat_amount = 625;
  chosen.chosen_gross = 3125;
  chosen.chosen_waste_pct = 10;
  chosen.chosen_index = 0;
  // This replaces the 3125 set above. JSON has no notation for NaN, so a member that is present
  // but not finite is expected as null, just like an absent one. The infinite catalog price and
  // the NaN membership position in the table check the same rule.
  chosen.chosen_gross = NAN;

  // Members left unset, such as manufacturer, unit price and height, must still appear as null, in
  // their own places between the filled ones. Whole numbers show the type of each field: quantity
  // 2 becomes 2.0 and width 1200 becomes 1200.0, while the vote count stays 3 and the units
  // override stays 4.
  Alternative alt;
  alt.id = "a1";
  alt.product_id = "p1";
  alt.name = "Oak";
  alt.model = "M-2";
  alt.currency = "NOK";
  alt.qty = 2;
  alt.unit = "pcs";
  alt.position = 1.5;
  alt.is_chosen = true;
  alt.vote_count = 3;
  alt.created_at = alt.updated_at = kT1;
  alt.units_to_buy_override = 4;
  alt.width_mm = 1200;

  // The record takes the total before the ready count, but ready_percent takes the ready count
  // first, so 3, 1 is followed by (1, 3). The expected 33.33333333333333 is what dividing before
  // multiplying gives; 100.0 / 3 would print 33.333333333333336 and fail the exact comparison.
  // With a total of 0 the result must be a plain 0, because 0.0 / 0.0 is NaN and would be written
  // as null, not 0.0.
  CaseReadiness third{"c1", 3, 1, ready_percent(1, 3), 2, 0, deadline()};
  // The working week is a list of seven flags kept as text. It is written as a quoted string, not
  // as a nested array, whereas the exceptions are real records and form an array. The copy below
  // adds one holiday, and its row writes that list alone.
  Calendar calendar{"cal", "Standard", "[true,true,true,true,true,false,false]", true, {}, kT1, kT1};
  Calendar with_holiday = calendar;
  with_holiday.exceptions = {{"e1", "2026-05-17", false, "Constitution Day"}};

  TaskListSnapshot snapshot{"l1", "g1", "2026-03-02T10:00:00+00:00", "Site", {}, {}, {}};
  // The options are handed over as stored text and reach the output as a nested object, unlike the
  // options string of the field definition below, which stays quoted.
  snapshot.fields = {{"f1", "size", "Size", "single_select", stored_json_or_empty(R"({"choices":["S","M"]})"), 1}};
  snapshot.groups = {{"g1", "Week 1", 1, false}};
  // The text {oops is not valid JSON, and stored_json_or_empty turns it into an empty object, so
  // one damaged value does not stop the whole snapshot from being written. The tasks also cover
  // both ways of being placed: t1 has a group and no parent, t2 has a parent and no group, and
  // each missing link is written as null.
  snapshot.tasks = {{"t1", std::nullopt, "g1", "Pour", false, std::nullopt, 1, stored_json_or_empty("{oops")},
                    {"t2", "t1", std::nullopt, "Cure", true, "3 days", 2, stored_json_or_empty(R"({"size":"M"})")}};

  // Three members hold JSON as text and do not default to null: certifications and filled fields
  // are written as the string "[]" and tags as "{}". The other members not set here come out as
  // null.
  ClipMetadata metadata;
  metadata.sku = "SKU-1";
  metadata.width_mm = 600;
  metadata.gwp_kg_co2 = 12.5;
  metadata.cloud_clip_id = "cc1";

  // The display unit is the last value and the last key, apart from the unit mm given earlier. The
  // definition is written alone and again inside the membership row, so a new key has to be added
  // to both expected texts.
  FieldDef field_def{"fd1", "core", "width", "Width", "number", "mm", "{}", true, std::nullopt, 1, kT1, kT1, "cm"};

  ScheduleItem milestone;
  milestone.id = "i1";
  milestone.parent_id = "p1";
  milestone.kind = "milestone";
  milestone.name = "Handover";
  milestone.wbs_code = "3.3";
  milestone.position = 10;
  milestone.gate_kind = "ig";
  milestone.planned_start = "2026-03-02";
  // A duration of zero is a present value, so it is written as 0 and not as null like the unset
  // remaining_days.
  milestone.duration_days = 0;
  milestone.constraint_type = "MSO";
  milestone.constraint_date = "2026-03-09";
  milestone.pct_complete = 0.5;
  milestone.created_at = milestone.updated_at = kT1;
  milestone.updated_by = "template";

  // The computation is filled by hand, with no scheduling run, because only its written form is
  // checked. Dates are year, month and day numbers here and must come out zero-padded: 2026, 3, 2
  // becomes 2026-03-02. The items are written ahead of the project dates, whatever the order of
  // assignment.
  schedule::cpm::ScheduleComputation computation;
  computation.project_start = Date{2026, 3, 2};
  computation.project_finish = Date{2026, 3, 13};
  // The four dates are early start, early finish, late start and late finish, followed by total
  // float 5 and free float -1, which keeps its sign. The flags then mean critical, near critical
  // and on the longest path, so false, true, false marks the item as near critical only.
  computation.items.push_back({"i1", Date{2026, 3, 2}, Date{2026, 3, 6}, Date{2026, 3, 9}, Date{2026, 3, 13}, 5, -1,
                               false, true, false});

  // Members not set here show the defaults of the reply: the task counts are 0, and the permit
  // rollup, specified value and budget are null. The status counts go in as draft, in review,
  // chosen and on hold, so the 4 lands on hold.
  ProjectHomeSnapshot home;
  home.generated_at = kT1;
  home.project_facts = json::parse(R"({"product_count":1})");
  home.due_or_urgent_tasks = {due_task()};
  home.status_counts = {0, 0, 0, 4};

  // The project and its meta are parsed JSON values and are nested as objects, not as quoted text.
  // The read-only flag and its reason are given here, beside the file's schema version 85 and the
  // supported 84; the writer does not derive one from the other.
  OpenedProject opened{"/p/a.mosk", json::parse(R"({"id":"p"})"), json::parse(R"({"schema_version":84})"), true,
                       "newer", 85, 84, {}};

  // Many rows build their record from values in member order, so a member inserted in the middle
  // of a struct shifts the values after it. The expected keys follow that order too, and absent
  // members are written as null, not left out. Free-form JSON behaves differently: the setting
  // value goes in as z, a and comes out as a, z, because a parsed object is written with its keys
  // sorted. Numbers inside it keep their form, so 1 stays 1.
  const Golden cases[] = {
      // Records of the permit area.
      {"date setting", json::to_text(CaseDateSetting{"c1", "cat", std::nullopt, true, kT1}),
       R"({"case_id":"c1","category_id":"cat","date_value":null,"hidden":true,"updated_at":"2026-03-02T10:00:00.000Z"})"},
      {"section", json::to_text(ByggesakSection{"s1", "c1", "Drawings", 2, false, kT1, kT1, "custom", std::nullopt, "n"}),
       R"({"id":"s1","case_id":"c1","name":"Drawings","position":2.0,"collapsed":false,"created_at":"2026-03-02T10:00:00.000Z","updated_at":"2026-03-02T10:00:00.000Z","origin":"custom","summary":null,"notes":"n"})"},
      {"slot", json::to_text(ByggesakSlot{"sl1", "c1", std::nullopt, "Plan", true, "required", std::nullopt, "draft",
                                          std::nullopt, 0.5, kT1, kT1, std::nullopt, "att1", std::nullopt, std::nullopt,
                                          "drawing", std::nullopt}),
       R"({"id":"sl1","case_id":"c1","section_id":null,"title":"Plan","done":true,"applicability":"required","applicability_note":null,"status":"draft","notes":null,"position":0.5,"created_at":"2026-03-02T10:00:00.000Z","updated_at":"2026-03-02T10:00:00.000Z","source_url":null,"current_attachment_id":"att1","category_id":null,"category_name":null,"type":"drawing","current_document_id":null})"},
      {"readiness, a third ready", json::to_text(third),
       R"({"case_id":"c1","applicable_total":3,"applicable_ready":1,"ready_percent":33.33333333333333,"waiting_on_me":2,"waiting_on_kommune":0,"next_deadline":{"source":"kommune","framing":"Answer due","date":"2026-04-01","certainty":"statutory"}})"},
      {"readiness, nothing applies", json::to_text(CaseReadiness{"c2", 0, 0, ready_percent(0, 0), 0, 0, std::nullopt}),
       R"({"case_id":"c2","applicable_total":0,"applicable_ready":0,"ready_percent":0.0,"waiting_on_me":0,"waiting_on_kommune":0,"next_deadline":null})"},
      {"rollup", json::to_text(ByggesakRollup{std::nullopt, 1, 0, 2, 3, 10, 4}),
       R"({"next_deadline":null,"paused_count":1,"stale_count":0,"waiting_on_me_total":2,"waiting_on_kommune_total":3,"applicable_total_sum":10,"applicable_ready_sum":4})"},
      {"document", json::to_text(Document{"d1", "sl1", std::nullopt, "Letter", "freeform", "1.", "{\"type\":\"doc\"}",
                                          std::nullopt, 1, kT1, kT1}),
       R"({"id":"d1","slot_id":"sl1","template_id":null,"title":"Letter","kind":"freeform","numbering_style":"1.","content_json":"{\"type\":\"doc\"}","print_settings":null,"position":1.0,"created_at":"2026-03-02T10:00:00.000Z","updated_at":"2026-03-02T10:00:00.000Z"})"},
      {"revision", json::to_text(DocumentRevision{"A", "2026-01-01", "", "issued"}),
       R"({"letter":"A","date":"2026-01-01","change":"","status":"issued"})"},

      // Schedule and tasks.
      {"dependency with a lead", json::to_text(ScheduleDependency{"d1", "i1", "i2", "FS", -2, false, kT1, kT1}),
       R"({"id":"d1","pred_id":"i1","succ_id":"i2","dep_type":"FS","lag_days":-2,"lag_elapsed":false,"created_at":"2026-03-02T10:00:00.000Z","updated_at":"2026-03-02T10:00:00.000Z"})"},
      {"baseline", json::to_text(ScheduleBaseline{"b1", "Plan A", kT1, true, kT1, kT1}),
       R"({"id":"b1","name":"Plan A","captured_at":"2026-03-02T10:00:00.000Z","is_active":true,"created_at":"2026-03-02T10:00:00.000Z","updated_at":"2026-03-02T10:00:00.000Z"})"},
      {"bar without dates", json::to_text(BaselineBar{"b1", "i1", std::nullopt, std::nullopt, std::nullopt}),
       R"({"baseline_id":"b1","item_id":"i1","bl_start":null,"bl_finish":null,"bl_duration_days":null})"},
      {"calendar without exceptions", json::to_text(calendar),
       R"({"id":"cal","name":"Standard","work_week":"[true,true,true,true,true,false,false]","is_default":true,"exceptions":[],"created_at":"2026-03-02T10:00:00.000Z","updated_at":"2026-03-02T10:00:00.000Z"})"},
      {"calendar with a holiday", json::to_text(with_holiday.exceptions),
       R"([{"id":"e1","date":"2026-05-17","working":false,"label":"Constitution Day"}])"},
      {"task link", json::to_text(ScheduleTaskLink{"i1", 3, 1}), R"({"item_id":"i1","total":3,"done":1})"},
      {"schedule template", json::to_text(std::vector<ScheduleTemplateEntry>{{"house"}, {"kitchen"}}),
       R"([{"id":"house"},{"id":"kitchen"}])"},
      {"task snapshot", json::to_text(snapshot),
       R"({"listId":"l1","groupId":"g1","snapshotAt":"2026-03-02T10:00:00+00:00","listName":"Site","fields":[{"id":"f1","key":"size","label":"Size","type":"single_select","options":{"choices":["S","M"]},"position":1.0}],"groups":[{"id":"g1","name":"Week 1","position":1.0,"collapsed":false}],"tasks":[{"id":"t1","parentTaskId":null,"groupId":"g1","title":"Pour","done":false,"notes":null,"position":1.0,"values":{}},{"id":"t2","parentTaskId":"t1","groupId":null,"title":"Cure","done":true,"notes":"3 days","position":2.0,"values":{"size":"M"}}]})"},
      {"due task", json::to_text(due_task()),
       R"({"id":"k1","list_id":"l1","title":"Order tiles","due_date":"2026-03-01","priority":"high","reason":"overdue"})"},

      // Templates, compact.
      {"document template", json::to_text(DocumentTemplate{"dt1", "Cover letter", "", "1.", "{}", true}),
       R"({"id":"dt1","name":"Cover letter","description":"","numbering_style":"1.","content_json":"{}","is_builtin":true})"},
      {"template summary", json::to_text(DocumentTemplateSummary{"t1", "Kitchen", "", false}),
       R"({"id":"t1","name":"Kitchen","description":"","is_builtin":false})"},
      {"project template", json::to_text(project_template()),
       R"({"id":"t1","name":"Kitchen","description":"","products":[{"name":"Sink","room":"Kitchen","category":null}],"is_builtin":false})"},
      {"permit template", json::to_text(permit_template()),
       R"({"id":"bt1","name":"Garage","description":"Small garage","sections":[{"name":"Drawings","position":1.0,"slots":[{"title":"Site plan","applicability":"required","applicability_note":null,"source_url":"https://x/form","position":1.0,"type":"drawing","attachment":{"blob_hash":"b1","file_name":"plan.pdf","mime":"application/pdf"},"notes":null},{"title":"Neighbour notice","applicability":"conditional","applicability_note":"if close","source_url":null,"position":2.0,"type":null,"attachment":null,"notes":"n"}],"summary":"s","notes":null},{"name":"Forms","position":2.0,"slots":[],"summary":null,"notes":null}]})"},
      {"permit template summary", json::to_text(summarize(permit_template())),
       R"({"id":"bt1","name":"Garage","description":"Small garage","section_count":2,"slot_count":2})"},

      // Alternatives and field definitions.
      {"field definition", json::to_text(field_def),
       R"({"id":"fd1","scope":"core","key":"width","label":"Width","type":"number","unit":"mm","options":"{}","goal_bearing":true,"tolerance_pct":null,"position":1.0,"created_at":"2026-03-02T10:00:00.000Z","updated_at":"2026-03-02T10:00:00.000Z","display_unit":"cm"})"},
      {"alternative", json::to_text(alt),
       R"({"id":"a1","product_id":"p1","name":"Oak","manufacturer":null,"model":"M-2","unit_price":null,"currency":"NOK","qty":2.0,"unit":"pcs","notes":null,"position":1.5,"is_chosen":true,"vote_count":3,"created_at":"2026-03-02T10:00:00.000Z","updated_at":"2026-03-02T10:00:00.000Z","source_url":null,"coverage_per_unit":null,"coverage_unit":null,"trade_price":null,"sold_as":null,"units_to_buy_override":4,"width_mm":1200.0,"height_mm":null,"description":null,"vat_rate_pct_override":null,"markup_pct_override":null,"pattern_repeat_mm":null,"pattern_match_type":null,"waste_pct_override":null})"},
      {"gallery image", json::to_text(AlternativeImage{"a1", "h1", 0, std::nullopt, kT1, 2}),
       R"({"alt_id":"a1","hash":"h1","position":0,"source_url":null,"downloaded_at":"2026-03-02T10:00:00.000Z","retry_count":2})"},
      {"attached document", json::to_text(AlternativeDocument{"a1", "h2", "datasheet", std::nullopt, "https://x/d.pdf", 1,
                                                              kT1, "application/pdf", 20480, 3}),
       R"({"alt_id":"a1","hash":"h2","kind":"datasheet","label":null,"source_url":"https://x/d.pdf","position":1,"downloaded_at":"2026-03-02T10:00:00.000Z","mime":"application/pdf","byte_size":20480,"page_count":3})"},
      {"empty attachment", json::to_text(AttachmentData{"h3", "application/pdf", 0, std::nullopt, dispatch::data_url::make("application/pdf", "")}),
       R"({"hash":"h3","mime":"application/pdf","byte_size":0,"page_count":null,"data_url":"data:application/pdf;base64,"})"},
      {"cover", json::to_text(AlternativeCover{"a1", "h1"}), R"({"alt_id":"a1","hash":"h1"})"},
      {"clip metadata", json::to_text(metadata),
       R"({"sku":"SKU-1","supplier":null,"collection":null,"source_url":null,"dims_raw":null,"dims_unit":null,"width_mm":600.0,"height_mm":null,"depth_mm":null,"thickness_mm":null,"diameter_mm":null,"weight_kg":null,"coverage_per_unit":null,"coverage_unit":null,"material":null,"finish":null,"color":null,"country_of_origin":null,"description":null,"clip_note":null,"lead_time":null,"epd_url":null,"epd_number":null,"gwp_kg_co2":12.5,"recycled_content_pct":null,"certifications_json":"[]","ai_tags_json":"{}","ai_filled_fields":"[]","clip_source":null,"cloud_clip_id":"cc1"})"},
      {"no clip metadata", to_ipc_json(std::optional<ClipMetadata>{}), "null"},

      // Product summaries, matrix, status counts, versions.
      {"summary without alternatives", json::to_text(empty_summary),
       R"({"product_id":"p1","alt_count":0,"has_chosen":false,"cover_image_hash":null,"image_hashes":[],"cover_alt_id":null,"chosen_total":null,"chosen_currency":null,"chosen_units_to_buy":null,"chosen_effective_rate":null,"chosen_effective_rate_unit":null,"chosen_is_coverage_mode":false,"chosen_has_pack":false,"chosen_vat_amount":null,"chosen_gross":null,"chosen_vat_rate_pct":null,"chosen_markup_pct":null,"chosen_alt_id":null,"chosen_markup_amount":null,"chosen_waste_pct":0.0,"chosen_waste_is_pattern_derived":false,"chosen_manufacturer":null,"chosen_item_no":null,"chosen_qty":null,"chosen_unit":null,"chosen_sold_as":null,"chosen_demand_qty":null,"chosen_demand_unit":null,"chosen_unit_price":null,"chosen_source_url":null,"chosen_index":null})"},
      {"summary with a choice", json::to_text(chosen),
       R"({"product_id":"p1","alt_count":2,"has_chosen":true,"cover_image_hash":"h1","image_hashes":["h1","h2"],"cover_alt_id":"a1","chosen_total":2500.0,"chosen_currency":"NOK","chosen_units_to_buy":3.0,"chosen_effective_rate":833.3333333333334,"chosen_effective_rate_unit":"m2","chosen_is_coverage_mode":false,"chosen_has_pack":false,"chosen_vat_amount":625.0,"chosen_gross":null,"chosen_vat_rate_pct":null,"chosen_markup_pct":null,"chosen_alt_id":null,"chosen_markup_amount":null,"chosen_waste_pct":10.0,"chosen_waste_is_pattern_derived":false,"chosen_manufacturer":null,"chosen_item_no":null,"chosen_qty":null,"chosen_unit":null,"chosen_sold_as":null,"chosen_demand_qty":null,"chosen_demand_unit":null,"chosen_unit_price":null,"chosen_source_url":null,"chosen_index":0})"},
      {"matrix row without choice",
       json::to_text(MatrixRow{"sc1", "Plan A", "Kitchen", "p1", "K01", "Sink", std::nullopt, "draft", "plumbing",
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt, false}),
       R"({"scheme_id":"sc1","scheme_name":"Plan A","room":"Kitchen","product_id":"p1","ref_code":"K01","product_name":"Sink","product_room":null,"status":"draft","category":"plumbing","chosen_alt_id":null,"chosen_alt_name":null,"manufacturer":null,"model":null,"notes":null,"qty":null,"unit_price":null,"currency":null,"line_total":null,"units_to_buy":null,"is_coverage_mode":false})"},
      {"all on hold", json::to_text(StatusCounts{0, 0, 0, 7}), R"({"draft":0,"in_review":0,"chosen":0,"on_hold":7})"},
      {"version", json::to_text(version()),
       R"({"id":"v1","label":"Round 1","position":0,"setId":"s1","groupId":null,"amount":12500.0,"currency":"NOK","paid":true,"madeBy":"Kari","deliveredOn":"2026-02-01","createdAt":"2026-03-02T10:00:00.000Z","updatedAt":"2026-03-02T10:00:00.000Z"})"},
      {"version without money",
       json::to_text(PresentationVersion{"v2", "Round 2", 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                         false, std::nullopt, std::nullopt, kT1, kT1}),
       R"({"id":"v2","label":"Round 2","position":1,"setId":null,"groupId":null,"amount":null,"currency":null,"paid":false,"madeBy":null,"deliveredOn":null,"createdAt":"2026-03-02T10:00:00.000Z","updatedAt":"2026-03-02T10:00:00.000Z"})"},
      {"rounds finding", json::to_text(RoundsCheckFinding{"k", "conflict", "Round 1", {{version(), "Bath"}}}),
       R"({"key":"k","kind":"conflict","label":"Round 1","members":[{"version":{"id":"v1","label":"Round 1","position":0,"setId":"s1","groupId":null,"amount":12500.0,"currency":"NOK","paid":true,"madeBy":"Kari","deliveredOn":"2026-02-01","createdAt":"2026-03-02T10:00:00.000Z","updatedAt":"2026-03-02T10:00:00.000Z"},"room":"Bath"}]})"},

      // Account, arguments and events.
      {"profile", json::to_text(UserProfile{"u1", "a@b.no", "Ann", std::nullopt}),
       R"({"user_id":"u1","email":"a@b.no","name":"Ann","display_name":null})"},
      {"selection", json::to_text(std::optional<LibrarySelection>{{"p1", "Chair \"Ella\""}}),
       R"({"productId":"p1","productName":"Chair \"Ella\""})"},
      {"no selection", json::to_text(std::optional<LibrarySelection>{}), "null"},
      {"setting changed", json::to_text(SettingEntry{"units", json::parse(R"({"z":[1,2.5],"a":null})")}),
       R"({"key":"units","value":{"a":null,"z":[1,2.5]}})"},
      {"project document", json::to_text(ProjectDocument{"Gate 1", "P-7", "12/34", "", "for_approval", {{"A", "2026-01-01", "First", "issued"}}}),
       R"({"address":"Gate 1","project_no":"P-7","property_no":"12/34","document_no":"","status":"for_approval","revisions":[{"letter":"A","date":"2026-01-01","change":"First","status":"issued"}]})"},
      {"paired browsers", json::to_text(std::vector<PairedBrowser>{{"1", "Firefox", kT1, std::nullopt}}),
       R"([{"id":"1","label":"Firefox","createdAt":"2026-03-02T10:00:00.000Z","lastUsedAt":null}])"},

      // Command replies.
      {"no image", to_ipc_json(std::optional<LibraryImage>{}), "null"},
      {"image", to_ipc_json(LibraryImage{"h", "image/png", "data:image/png;base64,AA=="}),
       R"({"hash":"h","mime":"image/png","data_url":"data:image/png;base64,AA=="})"},
      {"signed out", to_ipc_json(AuthStatus{false, std::nullopt}), R"({"signed_in":false,"profile":null})"},
      {"display name", to_ipc_json(DisplayNameState{std::nullopt, true}), R"({"name":null,"skipped":true})"},
      {"fresh start", to_ipc_json(FreshStartStatus{false, false, std::nullopt}),
       R"({"backup_exists":false,"active":false,"created_at":null})"},
      {"font dirs", to_ipc_json(FontDirs{"/r/fonts", "/c/fonts"}),
       R"({"bundledFontsDir":"/r/fonts","downloadedFontsDir":"/c/fonts"})"},
      {"feedback", to_ipc_json(FeedbackSubmitOutcome{true, true, "f1", std::nullopt}),
       R"({"ok":true,"queued":true,"id":"f1","reason":null})"},
      {"opened project", to_ipc_json(opened),
       R"({"path":"/p/a.mosk","project":{"id":"p"},"meta":{"schema_version":84},"readOnly":true,"readOnlyReason":"newer","fileSchemaVersion":85,"appSupportedMax":84,"hiddenTools":[]})"},
      {"home snapshot", to_ipc_json(home),
       R"({"generated_at":"2026-03-02T10:00:00.000Z","open_task_count":0,"byggesak_rollup":null,"specified_value":null,"project_facts":{"product_count":1},"due_or_urgent_tasks":[{"id":"k1","list_id":"l1","title":"Order tiles","due_date":"2026-03-01","priority":"high","reason":"overdue"}],"task_done_count":0,"task_total_count":0,"status_counts":{"draft":0,"in_review":0,"chosen":0,"on_hold":4},"project_budget":null})"},
      {"project fonts", to_ipc_json(ProjectFonts{"Inter", std::nullopt}), R"({"heading":"Inter","text":null})"},
      {"pricing", to_ipc_json(ProjectPricing{25, 12.5, "margin", 0}),
       R"({"vat_rate_pct":25.0,"markup_pct":12.5,"markup_mode":"margin","contingency_pct":0.0})"},
      {"changes since", to_ipc_json(ChangesSince{kT1, {{"products", 2}}, {"notes"}, 1, 2}),
       R"({"since":"2026-03-02T10:00:00.000Z","watched":[{"area":"products","count":2}],"unwatched":["notes"],"unclassified_count":1,"total_watched":2})"},
      {"search with nothing unsearched", to_ipc_json(SearchResult{"tile", {SearchGroup{SearchGroupKind::Products, {}}}, {}, {}}),
       R"({"query":"tile","groups":[{"group":"products","hits":[]}],"unsearched_areas":[],"unsearched_documents":[]})"},
      {"search with an unread document", json::to_text(UnsearchedDocument{"a.pdf", UnsearchedIssue::NotReadYet}),
       R"({"file_name":"a.pdf","issue":"not_read_yet"})"},
      {"example refresh", to_ipc_json(ExampleRefreshReport{{"kitchen"}, {}}),
       R"({"refreshed":["kitchen"],"newer_available":[]})"},
      {"template applied", to_ipc_json(ByggesakTemplateApplied{{}, {}, {{"at1", "sl1", "file", "b1", "plan.pdf", std::nullopt, std::nullopt, "A", 1, true, kT1, kT1}}}),
       R"({"sections":[],"slots":[],"attachments":[{"id":"at1","slot_id":"sl1","kind":"file","blob_hash":"b1","file_name":"plan.pdf","artifact_type":null,"artifact_id":null,"revision_label":"A","ordinal":1,"is_current":true,"created_at":"2026-03-02T10:00:00.000Z","updated_at":"2026-03-02T10:00:00.000Z"}]})"},
      {"export canceled", to_ipc_json(ExportBundleOutcome{true, std::nullopt, std::nullopt}),
       R"({"canceled":true,"folderPath":null,"fileCount":null})"},
      {"schedule snapshot", to_ipc_json(ScheduleSnapshot{{milestone}, {}, {}, "2026-03-02", std::nullopt, {}, {}, {}, PermitCaseState{std::nullopt, deadline()}}),
       R"({"items":[{"id":"i1","parent_id":"p1","kind":"milestone","name":"Handover","wbs_code":"3.3","position":10.0,"color":null,"gate_kind":"ig","gate_status":null,"gate_date":null,"planned_start":"2026-03-02","duration_days":0,"calendar_id":null,"constraint_type":"MSO","constraint_date":"2026-03-09","actual_start":null,"actual_finish":null,"pct_complete":0.5,"remaining_days":null,"notes":null,"created_at":"2026-03-02T10:00:00.000Z","updated_at":"2026-03-02T10:00:00.000Z","updated_by":"template"}],"dependencies":[],"calendars":[],"data_date":"2026-03-02","active_baseline_id":null,"baselines":[],"active_baseline_bars":[],"task_links":[],"permit_case_state":{"granted_date":null,"next_deadline":{"source":"kommune","framing":"Answer due","date":"2026-04-01","certainty":"statutory"}}})"},
      {"schedule computation", to_ipc_json(computation),
       R"({"items":[{"id":"i1","early_start":"2026-03-02","early_finish":"2026-03-06","late_start":"2026-03-09","late_finish":"2026-03-13","total_float":5,"free_float":-1,"is_critical":false,"is_near_critical":true,"on_longest_path":false}],"project_start":"2026-03-02","project_finish":"2026-03-13"})"},
      {"mark sent", to_ipc_json(MarkSentResult{{{"c1", "s1", "v1", "h1", "sent", std::nullopt, kT1, kT1}}, 2}),
       R"({"cells":[{"id":"c1","subjectId":"s1","versionId":"v1","imageHash":"h1","status":"sent","note":null,"createdAt":"2026-03-02T10:00:00.000Z","updatedAt":"2026-03-02T10:00:00.000Z"}],"approvedSkipped":2})"},
      {"catalog", to_ipc_json(CatalogListing{std::nullopt, true, {{"lp1", "Lamp", std::nullopt, "h", 2, {}, {json::parse(R"({"id":"x"})")}}}}),
       R"({"currentProjectId":null,"libraryOpen":true,"products":[{"id":"lp1","name":"Lamp","category":null,"imageHash":"h","altCount":2,"usedIn":[],"alternatives":[{"id":"x"}]}]})"},
      {"price without value", to_ipc_json(CatalogPriceEdit{"as1", std::nullopt}), R"({"assetId":"as1","resolvedPrice":null})"},
      {"price not finite", to_ipc_json(CatalogPriceEdit{"as1", INFINITY}), R"({"assetId":"as1","resolvedPrice":null})"},
      {"text edit", to_ipc_json(CatalogTextEdit{"as1", "notes", "Ok"}), R"({"assetId":"as1","field":"notes","value":"Ok"})"},
      {"photo suggest", to_ipc_json(PhotoSuggestState{{}, true}), R"({"skipped":[],"note_seen":true})"},
      {"field memberships", to_ipc_json(std::vector<ProductFieldMembership>{{"p1", "fd1", NAN, "must", std::nullopt, field_def}}),
       R"([{"product_id":"p1","field_def_id":"fd1","position":null,"req_priority":"must","req_rule":null,"field_def":{"id":"fd1","scope":"core","key":"width","label":"Width","type":"number","unit":"mm","options":"{}","goal_bearing":true,"tolerance_pct":null,"position":1.0,"created_at":"2026-03-02T10:00:00.000Z","updated_at":"2026-03-02T10:00:00.000Z","display_unit":"cm"}}])"},
  };
  // All rows are already turned into text when the loop starts. EXPECT_EQ does not stop at a
  // mismatch, so one run reports each row that differs, with its label. The comparison is on the
  // exact text: a change of key order, spacing or number form fails even if the JSON means the
  // same.
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.what;
}

// The files the save commands write, and the records the recent-projects
// file nests: indented, and read back to the same record.
TEST(RecordWriters, IndentedGoldens) {
  // The indentation inside the raw string is part of the expected text, so these lines must keep
  // their two-space steps and must not be re-aligned with the code. The literal ends right after
  // the closing brace, so a final newline in the output would fail.
  EXPECT_EQ(serialize_pretty(project_template()), R"({
  "id": "t1",
  "name": "Kitchen",
  "description": "",
  "products": [
    {
      "name": "Sink",
      "room": "Kitchen",
      "category": null
    }
  ],
  "is_builtin": false
})");
  // An empty list stays on one line as [] in the indented layout. The flag is true here and is
  // written as it stands.
  Template bare{"t2", "Empty", "d", {}, true};
  EXPECT_EQ(serialize_pretty(bare), R"({
  "id": "t2",
  "name": "Empty",
  "description": "d",
  "products": [],
  "is_builtin": true
})");
  // content_json is a string that holds JSON. Indenting must not reach into it: it stays on one
  // line with its quotes escaped, so that reading gives back the same characters.
  EXPECT_EQ(serialize_pretty(DocumentTemplate({"dt1", "Letter", "", "i.", "{\"type\":\"doc\"}", false})), R"({
  "id": "dt1",
  "name": "Letter",
  "description": "",
  "numbering_style": "i.",
  "content_json": "{\"type\":\"doc\"}",
  "is_builtin": false
})");
  // Cut down to the first section and its first slot, the one with an attachment. Section members
  // are indented by 6 spaces, slot members by 10 and attachment members by 12: the slot list takes
  // a step of its own, while the attachment sits directly in the slot.
  ByggesakTemplate one_slot = permit_template();
  one_slot.sections.resize(1);
  one_slot.sections[0].slots.resize(1);
  EXPECT_EQ(serialize_pretty(one_slot), R"({
  "id": "bt1",
  "name": "Garage",
  "description": "Small garage",
  "sections": [
    {
      "name": "Drawings",
      "position": 1.0,
      "slots": [
        {
          "title": "Site plan",
          "applicability": "required",
          "applicability_note": null,
          "source_url": "https://x/form",
          "position": 1.0,
          "type": "drawing",
          "attachment": {
            "blob_hash": "b1",
            "file_name": "plan.pdf",
            "mime": "application/pdf"
          },
          "notes": null
        }
      ],
      "summary": "s",
      "notes": null
    }
  ]
})");
  // The compact row has no deadline, so this one covers the nested record. The counters run from 0
  // to 5 minus the deadline's place, that is 0, 1, 2, 3, 4, 5 with no repeats, so two of them
  // written under each other's key would show.
  EXPECT_EQ(json::to_text(ByggesakRollup({deadline(), 0, 1, 2, 3, 4, 5}), json::Layout::Pretty), R"({
  "next_deadline": {
    "source": "kommune",
    "framing": "Answer due",
    "date": "2026-04-01",
    "certainty": "statutory"
  },
  "paused_count": 0,
  "stale_count": 1,
  "waiting_on_me_total": 2,
  "waiting_on_kommune_total": 3,
  "applicable_total_sum": 4,
  "applicable_ready_sum": 5
})");
  EXPECT_EQ(json::to_text(due_task(), json::Layout::Pretty), R"({
  "id": "k1",
  "list_id": "l1",
  "title": "Order tiles",
  "due_date": "2026-03-01",
  "priority": "high",
  "reason": "overdue"
})");

  // Writing and reading must be inverse to each other, or a saved template would change when it is
  // loaded again. The full template is used here, with both slots and the empty section, so null
  // members have to come back as absent and the empty list as empty. Whole records are compared,
  // not their texts.
  EXPECT_EQ(json::read_text<ByggesakTemplate>(serialize_pretty(permit_template())), permit_template());
  EXPECT_EQ(json::read_text<Template>(serialize_pretty(bare)), bare);
  ByggesakRollup rollup{deadline(), 0, 1, 2, 3, 4, 5};
  EXPECT_EQ(json::read_text<ByggesakRollup>(json::to_text(rollup, json::Layout::Pretty)), rollup);
  // For the records to match, the word overdue must be turned back into DueReason::Overdue.
  EXPECT_EQ(json::read_text<DueOrUrgentTask>(json::to_text(due_task(), json::Layout::Pretty)), due_task());
}

}  // namespace
}  // namespace mosk::records
