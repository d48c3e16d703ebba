/*
 * Pins the JSON contract of argument records, search landings and results, and the row records of
 * several modules. Arguments and landings are read and written back through ReadCase tables, where
 * the expected text is either the new JSON or the error. Search results and rows are built in
 * memory and compared with their full written text, so a renamed key, a changed key order or a
 * different number form fails here. One further table covers the rule that decides whether an
 * image's cutout is shown.
 */
#include <gtest/gtest.h>

#include "read_cases.h"
#include "records/arguments.h"
#include "byggesak/overlays/layers.h"
#include "images/store.h"
#include "learn/store.h"
#include "library/catalog/catalog.h"
#include "library/categories/permit_documents.h"
#include "presentations/price_approvals/approvals.h"
#include "presentations/revisions/versions.h"
#include "records/rows.h"
#include "schemes/schemes.h"
#include "spaces/tree.h"
#include "records/search.h"

namespace mosk::records_test {
namespace records_search_rows_test {

using namespace mosk::records;

// Folds the three states into one word so that a table row can name them; the value is used only
// once absent and null are ruled out.
std::string state(const json::Tristate<std::string>& t) {
  return t.absent() ? "absent" : t.is_null() ? "null" : "set:" + t.value;
}
// Writes the number through json::to_text, which is why an input of 2 is expected as "set:2.0".
std::string state(const json::Tristate<double>& t) {
  return t.absent() ? "absent" : t.is_null() ? "null" : "set:" + json::to_text(t.value);
}

TEST(ArgumentRecords, FieldDefClearableStates) {
  struct Case {
    std::string input;
    std::string unit;
    std::string tolerance;
  };
  // Leaving a key out and setting it to null must stay distinct, since both would otherwise read
  // as an empty value. Arrays keep the difference too: [null] gives a null unit, while the
  // tolerance, which has no element at all, is absent.
  const std::vector<Case> cases = {
      {"{}", "absent", "absent"},           {R"({"unit":null})", "null", "absent"},
      {R"({"unit":"mm","tolerancePct":2})", "set:mm", "set:2.0"},
      {R"({"tolerancePct":null})", "absent", "null"},
      {"[]", "absent", "absent"},           {"[null]", "null", "absent"},
      {R"(["cm",0.5])", "set:cm", "set:0.5"},
  };
  for (const auto& c : cases) {
    auto r = json::from_value<FieldDefClearable>(json::parse(c.input));
    EXPECT_EQ(state(r.unit), c.unit) << c.input;
    EXPECT_EQ(state(r.tolerance_pct), c.tolerance) << c.input;
  }
}

TEST(ArgumentRecords, Readers) {
  // FieldDefClearable accepts a short array but not a third element, whereas the two-field records
  // here need both values. Key spelling is per record: PdfTextPageInput reads page_index, but
  // ExportFile reads fileName and treats file_name as missing. The integer 9223372036854775808 is
  // one past the largest i64, so it is an invalid value, while 1.5 is an invalid type. A quoted
  // "2" is not converted to a number.
  const std::vector<ReadCase> cases = {
      {via_value<FieldDefClearable>, R"([null,1,2])", "invalid length 3, expected fewer elements in array"},
      {via_value<FieldDefClearable>, R"({"unit":5})", "invalid type: integer `5`, expected a string"},
      {via_value<FieldDefClearable>, R"({"tolerancePct":"2"})", "invalid type: string \"2\", expected f64"},
      {via_value<LibrarySelection>, R"({"productId":"p"})", "missing field `productName`"},
      {via_value<LibrarySelection>, R"(["p"])", "invalid length 1, expected struct LibrarySelection with 2 elements"},
      {via_value<LibrarySelection>, R"(["p","P","x"])", "invalid length 3, expected fewer elements in array"},
      {via_value<LibrarySelection>, R"(["p","P"])", R"({"productId":"p","productName":"P"})"},
      {via_value<PdfTextPageInput>, R"([0,"text"])", R"({"page_index":0,"text":"text"})"},
      {via_value<PdfTextPageInput>, R"({"page_index":1.5,"text":"t"})", "invalid type: floating point `1.5`, expected i64"},
      {via_value<PdfTextPageInput>, R"({"page_index":9223372036854775808,"text":"t"})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {via_value<PdfTextPageInput>, R"({})", "missing field `page_index`"},
      {via_value<PdfTextPageInput>, R"([3])", "invalid length 1, expected struct PdfTextPageInput with 2 elements"},
      {via_value<std::vector<ExportFile>>, R"([{"file_name":"a","dataBase64":"QQ=="}])", "missing field `fileName`"},
      {via_value<std::vector<ExportFile>>, R"([["a.pdf","QQ=="]])", R"([{"fileName":"a.pdf","dataBase64":"QQ=="}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

TEST(SearchRecords, LandingsAndScope) {
  // The names stand in the order in which the message lists them, so a new or moved landing type
  // changes this text.
  const std::string tags = "one of `product`, `alternative`, `products_tab_only`, `tasks`, `board`, `plan`, `schedule`, `permit`";
  // The type tag may stand anywhere in the object and is written first. Missing optional ids come
  // back as null, and unknown keys are dropped. In an array the tag comes first and is not
  // counted, so ["alternative"] has length 0. An unknown tag is reported where the tag ends,
  // column 17 for "Product", but a bad view is reported at the closing brace, column 48. Plain
  // enums accept either a string or an object such as {"overhead":null}, and their names are
  // case-sensitive.
  const std::vector<ReadCase> cases = {
      {via_text<Landing>, R"({"page_index":2,"drawing_id":"d","type":"plan"})",
       R"({"type":"plan","drawing_id":"d","page_index":2})"},
      {via_text<Landing>, R"({"type":"plan","drawing_id":"d"})", "missing field `page_index` at line 1 column 32"},
      {via_text<Landing>, R"({"type":"tasks","list_id":"l"})", R"({"type":"tasks","list_id":"l","task_id":null})"},
      {via_text<Landing>, R"({"type":"products_tab_only"})", R"({"type":"products_tab_only"})"},
      {via_text<Landing>, R"({"type":"product","id":"p","extra":1})", R"({"type":"product","id":"p"})"},
      {via_text<Landing>, R"({"type":"Product","id":"p"})", "unknown variant `Product`, expected " + tags + " at line 1 column 17"},
      {via_text<Landing>, R"({"type":"permit","case_id":"c","view":"checklist"})",
       R"({"type":"permit","case_id":"c","slot_id":null,"section_id":null,"view":"checklist","page_index":null})"},
      {via_text<Landing>, R"({"type":"permit","case_id":"c"})", "missing field `view` at line 1 column 31"},
      {via_text<Landing>, R"({"type":"permit","case_id":"c","view":"gallery"})",
       "unknown variant `gallery`, expected `checklist` or `correspondence` at line 1 column 48"},
      {via_text<Landing>, R"(["plan","d",4])", R"({"type":"plan","drawing_id":"d","page_index":4})"},
      {via_text<Landing>, R"(["board","b",null])", R"({"type":"board","board_id":"b","item_id":null})"},
      {via_text<Landing>, R"({"type":"schedule","item_id":"i"} x)", "trailing characters at line 1 column 35"},
      {via_value<Landing>, R"({"item_id":"i","type":"schedule"})", R"({"type":"schedule","item_id":"i"})"},
      {via_value<Landing>, R"(["alternative"])",
       "invalid length 0, expected struct variant Landing::Alternative with 1 element"},
      {via_value<Landing>, R"("product")", "invalid type: string \"product\", expected internally tagged enum Landing"},
      {via_value<TaskScope>, R"("overhead")", R"("overhead")"},
      {via_value<TaskScope>, R"({"overhead":null})", R"("overhead")"},
      {via_value<TaskScope>, R"("Project")", "unknown variant `Project`, expected `project` or `overhead`"},
      {via_value<TaskScope>, R"("")", "unknown variant ``, expected `project` or `overhead`"},
      {via_text<SearchKind>, R"({"permit_attachment_text":null})", R"("permit_attachment_text")"},
      {via_text<SearchKind>, R"("products")",
       "unknown variant `products`, expected one of `product`, `alternative`, `scheme`, `presentation`, `version`, "
       "`space`, `color_swatch`, `task`, `task_list`, `task_group`, `board`, `board_item`, `drawing`, `plan_markup`, "
       "`schedule_item`, `permit_case`, `permit_section`, `permit_slot`, `correspondence`, `document`, "
       "`permit_attachment_text` at line 1 column 10"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

TEST(SearchRecords, HitsAndGlobalOutcome) {
  SearchHit hit{SearchKind::Task, "t", "Call", std::nullopt, LandingTasks{"l", std::nullopt}, std::nullopt};
  // Used in both expectations below, so a hit must be written the same way in a group and in a
  // global result. Empty optionals are written as null, not left out.
  const std::string hit_text =
      R"({"kind":"task","ref_id":"t","title":"Call","context":null,"landing":{"type":"tasks","list_id":"l","task_id":null},"snippet":null})";
  EXPECT_EQ(json::to_text(SearchGroup{SearchGroupKind::Tasks, {hit}}), R"({"group":"tasks","hits":[)" + hit_text + "]}");
  // Each status is an object tagged by its own "status" key, nested under the group's key of the
  // same name. The total is separate from the hits listed: project A carries one hit and a total
  // of 3. Projects that are not indexed or not reachable write no hits or total, so a reader must
  // look at the tag before using those keys.
  GlobalSearchResult result{"call",
                            {{"/p/a.mosk", "A", GlobalStatusSearched{{hit}, 3, 1}},
                             {"/p/b.mosk", "B", GlobalStatusStale{{}, 0, "2026-01-01T00:00:00+00:00", 0}},
                             {"/p/c.mosk", "C", GlobalStatusNotIndexed{}},
                             {"/p/d.mosk", "D", GlobalStatusUnreachable{UnreachableReason::Gone}}}};
  EXPECT_EQ(json::to_text(result),
            R"({"query":"call","groups":[)"
            R"({"path":"/p/a.mosk","project_name":"A","status":{"status":"searched","hits":[)" + hit_text +
                R"(],"total":3,"unread_documents":1}},)"
                R"({"path":"/p/b.mosk","project_name":"B","status":{"status":"stale","hits":[],"total":0,"indexed_at":"2026-01-01T00:00:00+00:00","unread_documents":0}},)"
                R"({"path":"/p/c.mosk","project_name":"C","status":{"status":"not_indexed"}},)"
                R"({"path":"/p/d.mosk","project_name":"D","status":{"status":"unreachable","reason":"gone"}}]})");
  // With no groups the key is still written, as an empty array.
  EXPECT_EQ(json::to_text(GlobalSearchResult{"x", {}}), R"({"query":"x","groups":[]})");
}

TEST(RowRecords, Goldens) {
  // JSON has no NaN, so the row that uses this value expects null, the same text as an empty
  // optional.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    // Holds text that is already written, which lets records of unrelated types share one table.
    std::string written;
    std::string expected;
  };
  // Records are filled by position, so swapping two struct fields of the same type still compiles
  // and shows up here as values under the wrong keys. Doubles keep a decimal point and integers do
  // not: position is 3.0 for a scheme but 2 for a permit category. The board item's data is JSON
  // held as a string, so it is written escaped, not nested. The image width of 4000000000 is above
  // the signed 32-bit limit of 2147483647 and must stay positive. Key style also differs between
  // records.
  const std::vector<Case> cases = {
      {json::to_text(BoardItem{"i", "b", "product", 1, 2, 3, 4, 5, 0, R"({"notes":"n"})", std::nullopt, 1, "c", "u",
                               std::nullopt, std::nullopt}),
       R"({"id":"i","board_id":"b","type":"product","x":1.0,"y":2.0,"width":3.0,"height":4.0,"z_index":5,"rotation":0.0,)"
       R"("data":"{\"notes\":\"n\"}","parent_id":null,"child_order":1.0,"created_at":"c","updated_at":"u","render_quality":null,"layer_id":null})"},
      {json::to_text(versions::Version{"v", "V1", 1, "draft", std::nullopt, std::nullopt, "c", "u"}),
       R"({"id":"v","name":"V1","ordinal":1,"status":"draft","presentationId":null,"note":null,"createdAt":"c","updatedAt":"u"})"},
      {json::to_text(schemes::Scheme{"s", "S", std::nullopt, 3, std::nullopt, "c", "u"}),
       R"({"id":"s","name":"S","description":null,"position":3.0,"room":null,"created_at":"c","updated_at":"u"})"},
      {json::to_text(price_approvals::PriceApproval{"a", "t", std::nullopt, std::nullopt, std::nullopt, "c", "u", 5,
                                                    nan, std::nullopt}),
       R"({"id":"a","approved_at":"t","approved_by":null,"note":null,"superseded_by":null,"created_at":"c","updated_at":"u",)"
       R"("contingency_pct":5.0,"contingency_total":null,"contingency_vat_total":null})"},
      {json::to_text(images::ImageRenderInfo{true, "auto", images::shows_cutout(true, "auto", "small"), "small"}),
       R"({"has_cutout":true,"preference":"auto","shows_cutout":false,"skip_reason":"small"})"},
      {json::to_text(ImportedImage{"h", "image/png", 4000000000u, 1}),
       R"({"hash":"h","mime":"image/png","width":4000000000,"height":1})"},
      {json::to_text(byggesak::overlays::layers::OverlayLayerRow{"l", "a", "L", 2, true, false, true, false, "c", "u"}),
       R"({"id":"l","attachment_id":"a","name":"L","position":2.0,"visible":true,"locked":false,"printable":true,"is_default":false,"created_at":"c","updated_at":"u"})"},
      {json::to_text(library::categories::permit_documents::PermitCategoryRow{"k", "K", "standard", 2, "c", "u"}),
       R"({"id":"k","name":"K","origin":"standard","position":2,"created_at":"c","updated_at":"u"})"},
      {json::to_text(spaces::SpaceNode{"s", "Kitchen", "room", std::nullopt, 0, "/s", std::nullopt, 1, "c", "u"}),
       R"({"id":"s","name":"Kitchen","kind":"room","parentId":null,"depth":0,"path":"/s","prefix":null,"position":1.0,"createdAt":"c","updatedAt":"u"})"},
      {json::to_text(library::catalog::CatalogProductUsage{
           "p",
           "P",
           std::nullopt,
           std::nullopt,
           1,
           {},
           {library::catalog::CatalogAlternativeUsage{"a", "A", std::nullopt, 2, std::nullopt, "NOK", std::nullopt,
                                                      std::nullopt}}}),
       R"({"id":"p","name":"P","category":null,"imageHash":null,"altCount":1,"usedIn":[],)"
       R"("alternatives":[{"id":"a","name":"A","manufacturer":null,"qty":2.0,"unit":null,"currency":"NOK","imageHash":null,"price":null}]})"},
      {json::to_text(learn::LearnProgress{"l1", "new", std::nullopt}),
       R"({"lesson_id":"l1","status":"new","seen_at":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected);
}

TEST(RowRecords, ShowsCutout) {
  struct Case {
    bool has;
    std::string preference;
    std::optional<std::string> skip;
    bool shows;
  };
  // Without a cutout nothing is shown, even if the preference asks for it. With one, "cutout"
  // overrides a skip reason, "original" hides it, and "auto" shows it only when there is no skip
  // reason.
  const std::vector<Case> cases = {
      {false, "cutout", std::nullopt, false}, {true, "cutout", "x", true},   {true, "original", std::nullopt, false},
      {true, "auto", std::nullopt, true},     {true, "auto", "x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(images::shows_cutout(c.has, c.preference, c.skip), c.shows) << c.preference;
}

}  // namespace
}  // namespace mosk::records_test
