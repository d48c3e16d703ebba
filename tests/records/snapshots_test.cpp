/*
 * Pins how presentation snapshots, filed library data and summary requests are read from JSON and
 * written out. Shorter arrays and objects with missing keys must still read, with defaults filled
 * in, while gaps in required values give an exact error. Other tests cover the functions that work
 * on such data: keeping the active version when steps change, repointing version ids, refreshing a
 * card's stored data, and taking a template from filed data. Whole records are written in a fixed
 * field order, but card refreshes and summary bodies come out with sorted keys.
 */
#include <gtest/gtest.h>

#include "read_cases.h"
#include "records/filed.h"
#include "records/snapshots.h"
#include "records/summary_request.h"

namespace mosk::records_test {
namespace records_snapshots_test {

using namespace mosk::records;

// Eleven of the thirteen values; wastePct and markupPct are left off the end and must come back as
// null in kAltBack.
const char* const kAlt11 = R"(["Oak",null,null,12,"NOK",2,null,null,null,null,null])";
const char* const kAltBack =
    R"({"name":"Oak","manufacturer":null,"model":null,"unitPrice":12.0,"currency":"NOK","qty":2.0,"unit":null,)"
    R"("coveragePerUnit":null,"coverageUnit":null,"soldAs":null,"unitsToBuyOverride":null,"wastePct":null,"markupPct":null})";

TEST(SnapshotRecords, CardsReadAndWriteBack) {
  // Expected from both the object and the eleven-value array below, so the two forms must fill the
  // same defaults.
  const std::string data12 =
      R"({"refCode":null,"name":"Tap","category":null,"room":null,"status":"open","imageHash":null,"schemeName":null,)"
      R"("chosenAlt":null,"demandQty":12.0,"demandUnit":null,"wasteFactorPct":0.0,"demandIsPinDerived":false})";
  // In an array a nullable value must still stand as null, and just the trailing ones with
  // defaults may be dropped: ten values fail for ChosenAltSnapshot, although an object may omit
  // unitsToBuyOverride. Nested faults come first: the card with an empty snapshotData also lacks
  // schemeId, but the error names the inner name at column 51, where the inner object closes. An
  // empty schemeId is accepted, and the unknown key notes is dropped.
  const std::vector<ReadCase> cases = {
      {via_text<ChosenAltSnapshot>, kAlt11, kAltBack},
      {via_text<ChosenAltSnapshot>, R"(["Oak",null,null,12,"NOK",2,null,null,null,null])",
       "invalid length 10, expected struct ChosenAltSnapshot with 13 elements at line 1 column 48"},
      {via_text<ChosenAltSnapshot>, R"({"name":"Oak","qty":1})", "missing field `currency` at line 1 column 22"},
      {via_text<ProductSnapshotData>, R"({"name":"Tap","status":"open","wasteFactorPct":0,"demandQty":12})", data12},
      {via_text<ProductSnapshotData>, R"([null,"Tap",null,null,"open",null,null,null,12,null,0])", data12},
      {via_text<ProductSnapshotData>, R"([null,"Tap",null,null,"open",null,null,null,12,null])",
       "invalid length 10, expected struct ProductSnapshotData with 12 elements at line 1 column 52"},
      {via_text<ProductCardSnapshot>, R"({"productId":"p","snapshotAt":"t","snapshotData":{}})",
       "missing field `name` at line 1 column 51"},
      {via_text<ProductCardSnapshot>, R"({"productId":"p","snapshotAt":"t"})", "missing field `schemeId` at line 1 column 34"},
      {via_text<ProductCardSnapshot>, R"(["p","s","t"])",
       "invalid length 3, expected struct ProductCardSnapshot with 4 elements at line 1 column 13"},
      {via_text<AlternativeCardSnapshot>, R"(["a","p","","t"])",
       "invalid length 4, expected struct AlternativeCardSnapshot with 5 elements at line 1 column 16"},
      {via_text<AlternativeCardSnapshot>,
       R"({"notes":"x","altId":"a","productId":"p","schemeId":"","snapshotAt":"t","snapshotData":)"
       R"({"name":"Tap","status":"open","wasteFactorPct":1.5,"chosenAlt":)" +
           std::string(kAlt11) + "}}",
       R"({"altId":"a","productId":"p","schemeId":"","snapshotAt":"t","snapshotData":{"refCode":null,"name":"Tap",)"
       R"("category":null,"room":null,"status":"open","imageHash":null,"schemeName":null,"chosenAlt":)" +
           std::string(kAltBack) + R"(,"demandQty":null,"demandUnit":null,"wasteFactorPct":1.5,"demandIsPinDerived":false}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

TEST(SnapshotRecords, ScheduleWidget) {
  // The nine display settings that may all be left out; with the five required values they make
  // the 14 elements named in the error.
  const std::string defaults =
      R"("showUrls":false,"showSummary":false,"showImages":false,"titleFontFamily":null,"titleFontSize":null,)"
      R"("detailFontFamily":null,"detailFontSize":null,"headerColor":null,"rowColor":null})";
  // A scope's missing tag is reported at the closing brace, since the tag may come last, but a
  // second tag is refused as soon as its key is read, at column 21. The project scope ignores a
  // stray room in an object yet refuses an extra array element. Array lengths leave out the tag,
  // so ["room"] counts as 0 and ["project","x"] as 1.
  const std::vector<ReadCase> cases = {
      {via_text<WidgetScheduleSnapshot>,
       R"({"schemeId":"s","schemeName":"S","scope":{"type":"room","room":"Bath"},"snapshotAt":"t","snapshotData":[]})",
       R"({"schemeId":"s","schemeName":"S","scope":{"type":"room","room":"Bath"},"snapshotAt":"t","snapshotData":[],)" +
           defaults},
      {via_text<WidgetScheduleSnapshot>, R"(["s","S",["project"],"t",[]])",
       R"({"schemeId":"s","schemeName":"S","scope":{"type":"project"},"snapshotAt":"t","snapshotData":[],)" + defaults},
      {via_text<WidgetScheduleSnapshot>, R"(["s","S",["project"],"t"])",
       "invalid length 4, expected struct WidgetScheduleSnapshot with 14 elements at line 1 column 25"},
      {via_text<WidgetScheduleSnapshot>, R"({"schemeId":"s","scope":{"type":"project"},"snapshotAt":"t","snapshotData":[]})",
       "missing field `schemeName` at line 1 column 78"},
      // The scope, tagged by "type", in both forms.
      {via_text<ScheduleScope>, R"({"room":"Bath","type":"room"})", R"({"type":"room","room":"Bath"})"},
      {via_text<ScheduleScope>, R"({"type":"project","room":"Bath"})", R"({"type":"project"})"},
      {via_text<ScheduleScope>, R"({"type":"Room","room":"Bath"})",
       "unknown variant `Room`, expected `project` or `room` at line 1 column 14"},
      {via_text<ScheduleScope>, R"({"type":"room"})", "missing field `room` at line 1 column 15"},
      {via_text<ScheduleScope>, R"({"room":"Bath"})", "missing field `type` at line 1 column 15"},
      {via_text<ScheduleScope>, R"({"type":"room","type":"room","room":"B"})",
       "duplicate field `type` at line 1 column 21"},
      {via_text<ScheduleScope>, R"(["room","Bath"])", R"({"type":"room","room":"Bath"})"},
      {via_text<ScheduleScope>, R"(["room"])",
       "invalid length 0, expected struct variant ScheduleScope::Room with 1 element at line 1 column 8"},
      {via_text<ScheduleScope>, R"(["project","x"])",
       "invalid length 1, expected 0 elements in sequence at line 1 column 15"},
      {via_value<ScheduleScope>, R"({"room":"Bath","type":"room"})", R"({"type":"room","room":"Bath"})"},
      {via_value<ScheduleScope>, R"(["room"])",
       "invalid length 0, expected struct variant ScheduleScope::Room with 1 element"},
      {via_value<ScheduleScope>, R"({"type":"kitchen"})", "unknown variant `kitchen`, expected `project` or `room`"},
      {via_value<ScheduleScope>, "7", "invalid type: integer `7`, expected internally tagged enum ScheduleScope"},
      // Rows: values 9 to 11 may be left off; 2 to 8 must stand.
      {via_text<ScheduleRow>, R"(["p",null,"Tap",null,null,"open",null,null])",
       R"({"id":"p","refCode":null,"name":"Tap","category":null,"room":null,"status":"open","chosenAlt":null,)"
       R"("sourceUrl":null,"imageHash":null,"lineTotal":null,"unitsToBuy":null})"},
      {via_text<ScheduleRow>, R"(["p",null,"Tap",null,null,"open",null])",
       "invalid length 7, expected struct ScheduleRow with 11 elements at line 1 column 38"},
      {via_text<ScheduleRow>, R"({"id":"p","name":"Tap","status":"open","lineTotal":12})",
       R"({"id":"p","refCode":null,"name":"Tap","category":null,"room":null,"status":"open","chosenAlt":null,)"
       R"("sourceUrl":null,"imageHash":null,"lineTotal":12.0,"unitsToBuy":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

TEST(SnapshotRecords, VersionsWidget) {
  // Reading keeps an activeIndex of -1 as it stands and does not fit it to the steps. Without one,
  // the index is 0 and showStatus is false. A step needs all four array values, so a null status
  // may not be left off the end.
  const std::vector<ReadCase> cases = {
      {via_text<VersionsWidgetSnapshot>, R"({"subjectId":"s","snapshotAt":"t","snapshotData":{"subjectLabel":"L","steps":[["v","V1",null,null]]}})",
       R"({"subjectId":"s","snapshotAt":"t","snapshotData":{"subjectLabel":"L","steps":[{"versionId":"v","versionLabel":"V1","imageHash":null,"status":null}]},"activeIndex":0,"showStatus":false})"},
      {via_text<VersionsWidgetSnapshot>, R"(["s","t",["L",[]],-1])",
       R"({"subjectId":"s","snapshotAt":"t","snapshotData":{"subjectLabel":"L","steps":[]},"activeIndex":-1,"showStatus":false})"},
      {via_text<VersionsWidgetSnapshot>, R"(["s","t",["L",[]],1.5])",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 21"},
      {via_text<VersionsWidgetSnapshot>, R"(["s","t"])",
       "invalid length 2, expected struct VersionsWidgetSnapshot with 5 elements at line 1 column 9"},
      {via_text<VersionsSnapshotData>, R"(["L"])",
       "invalid length 1, expected struct VersionsSnapshotData with 2 elements at line 1 column 5"},
      {via_text<VersionsWidgetStep>, R"(["v","V1",null])",
       "invalid length 3, expected struct VersionsWidgetStep with 4 elements at line 1 column 15"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

TEST(SnapshotRecords, FollowActiveIndex) {
  // Turns each character into a step with that one-letter version id, so "ABC" stands for three
  // steps.
  auto steps = [](std::string ids) {
    std::vector<VersionsWidgetStep> out;
    for (char c : ids) out.push_back(VersionsWidgetStep{std::string(1, c), "", std::nullopt, std::nullopt});
    return out;
  };
  struct Case {
    std::string old_ids;
    int64_t old_index;
    std::string new_ids;
    int64_t expected;
  };
  // The index follows the version, not the place: B at index 1 of ABC is found at 0 in BC. If that
  // version is gone, the old index is kept, so B missing from AC leaves 1. The result is held
  // within the new list: 7 over CD becomes 1, -3 becomes 0, and an empty list gives 0.
  const std::vector<Case> cases = {
      {"ABC", 1, "BC", 0}, {"ABC", 1, "AC", 1}, {"AB", 7, "CD", 1}, {"AB", 7, "", 0},
      {"AB", -3, "CD", 0}, {"ABC", 2, "CBA", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(follow_active_index(steps(c.old_ids), c.old_index, steps(c.new_ids)), c.expected)
        << c.old_ids << c.old_index << c.new_ids;
}

TEST(SnapshotRecords, RepointVersionSteps) {
  // The bare 5 among the steps is not an object and must pass through untouched, as must the key
  // outside snapshotData. The data is changed in place, and the return value tells whether any
  // step was repointed.
  Json data = json::parse(R"({"snapshotData":{"steps":[{"versionId":"old"},{"versionId":"keep"},5]},"x":1})");
  EXPECT_TRUE(repoint_version_steps(data, {{"old", "new"}}));
  EXPECT_EQ(json::to_text(data), R"({"snapshotData":{"steps":[{"versionId":"new"},{"versionId":"keep"},5]},"x":1})");
  EXPECT_FALSE(repoint_version_steps(data, {{"gone", "new"}}));
  // Here steps is an object instead of an array, which must count as nothing to change and not
  // raise an error.
  Json no_steps = json::parse(R"({"snapshotData":{"steps":{}}})");
  EXPECT_FALSE(repoint_version_steps(no_steps, {{"old", "new"}}));
}

TEST(SnapshotRecords, CardRefreshKeepsDisplayKeysSorted) {
  auto card = json::read_text<ProductCardSnapshot>(
      R"({"productId":"p","schemeId":"s","snapshotAt":"t","snapshotData":{"name":"Tap","status":"open","wasteFactorPct":2}})");
  // Covers three kinds of old key: display settings that are carried over, a stray key that is
  // dropped, and productId, which the new card supplies.
  Json old = json::parse(R"({"notes":"n","titleFontSize":18,"stray":1,"productId":"p"})");
  // Keys are sorted at both levels, unlike the declared order that json::to_text gives for a
  // record. The carried titleFontSize keeps its integer form 18, while wasteFactorPct passes
  // through the record as a double and turns from 2 into 2.0.
  EXPECT_EQ(card_refresh_data(card, old),
            R"({"notes":"n","productId":"p","schemeId":"s","snapshotAt":"t","snapshotData":{"category":null,)"
            R"("chosenAlt":null,"demandIsPinDerived":false,"demandQty":null,"demandUnit":null,"imageHash":null,)"
            R"("name":"Tap","refCode":null,"room":null,"schemeName":null,"status":"open","wasteFactorPct":2.0},)"
            R"("titleFontSize":18})");
}

TEST(FiledRecords, ReadAndWriteBack) {
  const std::string empty_product =
      R"({"refCode":null,"category":null,"aiSummary":null,"altCount":1,"chosenAlt":null,"templateSpec":null,"fields":[]})";
  // A default applies when a value is missing, not when it is null, so "fields":null is refused.
  // The opposite holds for a field snapshot's value: null is accepted but the key must be present.
  // That value may be any JSON, and its object keys come back sorted. Keys in another style, such
  // as unit_price, are ignored, so unitPrice stays null. An altCount of 1.0 is an invalid type,
  // and one past the i64 range is an invalid value.
  const std::vector<ReadCase> cases = {
      {via_text<FiledProductData>, R"({"refCode":null,"category":null,"aiSummary":null,"altCount":1,"chosenAlt":null})",
       empty_product},
      {via_text<FiledProductData>, R"([null,null,null,1,null])", empty_product},
      {via_text<FiledProductData>, R"([null,null,null,1])",
       "invalid length 4, expected struct FiledProductData with 7 elements at line 1 column 18"},
      {via_text<FiledProductData>, R"({"category":"x"})", "missing field `altCount` at line 1 column 16"},
      {via_text<FiledProductData>, R"({"altCount":0,"fields":null})",
       "invalid type: null, expected a sequence at line 1 column 27"},
      {via_text<FiledProductData>, R"({"altCount":0,"templateSpec":null})",
       R"({"refCode":null,"category":null,"aiSummary":null,"altCount":0,"chosenAlt":null,"templateSpec":null,"fields":[]})"},
      {via_text<FiledProductData>, R"({"altCount":1.0})", "invalid type: floating point `1.0`, expected i64 at line 1 column 15"},
      {via_text<FiledProductData>, R"({"ref_code":"A1","altCount":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 47"},
      {via_text<FiledProductTemplateSpec>, R"([null,1,2,"mm",null,null,5])",
       R"({"room":null,"targetWidth":1.0,"targetHeight":2.0,"targetDimUnit":"mm","demandQty":null,"demandUnit":null,"wasteFactorPct":5.0,"installationPattern":null})"},
      {via_text<FiledProductTemplateSpec>, R"([null,1,2,"mm",null,null])",
       "invalid length 6, expected struct FiledProductTemplateSpec with 8 elements at line 1 column 25"},
      {via_text<FiledFieldSnapshot>, R"({"scope":"core","key":"w","label":"W","type":"number","options":"{}","goalBearing":true,"value":null})",
       R"({"scope":"core","key":"w","label":"W","type":"number","unit":null,"options":"{}","goalBearing":true,"value":null})"},
      {via_text<FiledFieldSnapshot>, R"({"scope":"core","key":"w","label":"W","type":"number","options":"{}","goalBearing":true})",
       "missing field `value` at line 1 column 88"},
      {via_text<FiledFieldSnapshot>, R"(["core","w","W","text",null,"{}",false,{"b":[1],"a":2}])",
       R"({"scope":"core","key":"w","label":"W","type":"text","unit":null,"options":"{}","goalBearing":false,"value":{"a":2,"b":[1]}})"},
      {via_text<FiledAlternativeData>, R"({"currency":"USD","qty":2,"unit_price":5})",
       R"({"manufacturer":null,"model":null,"unitPrice":null,"currency":"USD","qty":2.0,"unit":null,"notes":null,"sourceUrl":null})"},
      {via_text<FiledAlternativeData>, R"({"currency":"USD"})", "missing field `qty` at line 1 column 18"},
      {via_text<FiledAlternativeData>, R"([null,null,12,"USD",1,null,null])",
       "invalid length 7, expected struct FiledAlternativeData with 8 elements at line 1 column 32"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

TEST(FiledRecords, ReuseTakesOnlyAReadableTemplate) {
  EXPECT_FALSE(reusable_template_spec("not json"));
  // This text reads well as filed data but holds no template, so the result is empty just as for
  // unreadable text.
  EXPECT_FALSE(reusable_template_spec(R"({"altCount":1})"));
  auto spec = reusable_template_spec(R"({"altCount":0,"templateSpec":{"targetDimUnit":"cm","wasteFactorPct":10}})");
  // Stops the test here if the optional is empty, because the next lines dereference it.
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->target_dim_unit, "cm");
  EXPECT_EQ(spec->waste_factor_pct, 10);
}

TEST(ChosenAlternativeRecord, ReadFromArgumentAndSendOn) {
  // Empty fields are left out when writing, not written as null, so an explicit null manufacturer
  // disappears. The name is required and may not be null. Unlike the snapshots above, the array
  // form allows no short version: six values fail even though description is optional in an
  // object, and eight are refused as too many.
  const std::vector<ReadCase> cases = {
      {via_value<ChosenAlternative>, R"({"name":"Oak"})", R"({"name":"Oak"})"},
      {via_value<ChosenAlternative>, R"({"name":"Oak","qty":2,"itemNo":"X1","manufacturer":null})",
       R"({"name":"Oak","qty":2.0,"itemNo":"X1"})"},
      {via_value<ChosenAlternative>, R"({"qty":2})", "missing field `name`"},
      {via_value<ChosenAlternative>, R"({"name":null})", "invalid type: null, expected a string"},
      {via_value<ChosenAlternative>, R"(["Oak",null,1.5,"NOK",1,null,"d"])",
       R"({"name":"Oak","unitPrice":1.5,"currency":"NOK","qty":1.0,"description":"d"})"},
      {via_value<ChosenAlternative>, R"(["Oak",null,1.5,"NOK",1,null])",
       "invalid length 6, expected struct ChosenAlternative with 7 elements"},
      {via_value<ChosenAlternative>, R"(["Oak",null,1.5,"NOK",1,null,"d",8])",
       "invalid length 8, expected fewer elements in array"},
      {via_value<ChosenAlternative>, "null", "invalid type: null, expected struct ChosenAlternative"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;

  ChosenAlternative alt{"Oak", "Maker", 10, "NOK", 2, std::nullopt, std::nullopt};
  // Keys are sorted at both levels of the body, and the two empty fields of the alternative do not
  // appear.
  EXPECT_EQ(summary_request_body("Floor", "Hall", alt),
            R"({"chosenAlternative":{"currency":"NOK","manufacturer":"Maker","name":"Oak","qty":2.0,"unitPrice":10.0},)"
            R"("productName":"Floor","room":"Hall"})");
  // Without a room the key is left out altogether, so the body never carries "room":null.
  EXPECT_EQ(summary_request_body("Floor", std::nullopt, json::read_text<ChosenAlternative>(R"({"name":"Oak"})")),
            R"({"chosenAlternative":{"name":"Oak"},"productName":"Floor"})");
}

}  // namespace
}  // namespace mosk::records_test
