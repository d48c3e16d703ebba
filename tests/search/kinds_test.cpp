// The record pass: which rows become documents, with which texts, context
// and landing, in which order; the JSON text values.
#include "search/kinds.h"

#include <gtest/gtest.h>

#include "db/migrations/migrations.h"
#include "support/project_fixture.h"
#include "support/search_builders.h"

namespace mosk::testing {
namespace {

using search::kinds::index_all;
using search::kinds::json_text_values;

// Every test here has the same shape: insert rows into a new project, run the pass, and compare
// the described documents as strings in the order the sink received them. Order is therefore part
// of each expectation, as much as text and landing.
class RecordPassTest : public ::testing::Test {
 protected:
  RecordPassTest() : c(project_at(db::migrations::supported_version())) {}
  // The returned value is what later rows use as their parent column, so a parent has to be
  // inserted before its children even where a test gives the ids itself.
  std::string row(const std::string& table, Cols cols) { return insert_row(c, table, std::move(cols)); }
  // A new sink is used on each call, so a test may add rows and run the pass again without seeing
  // earlier documents. If the pass throws, the documents collected so far are lost with the sink;
  // the tests that check a failing pass keep a sink of their own for that reason.
  std::vector<std::string> pass() {
    CollectingSink sink;
    index_all(c, sink);
    return describe_all(sink.docs);
  }
  db::Connection c;
};

// The exact lists in the other tests rest on this: if a newly made project already held a
// searchable row, it would show up in every one of them.
TEST_F(RecordPassTest, AnEmptyProjectGivesNothing) { EXPECT_TRUE(pass().empty()); }

TEST_F(RecordPassTest, EveryFamilyInRunOrderWithItsTextsContextAndLanding) {
  // Made in reverse run order: the pass orders by family, not by insertion.
  const std::string kase = row("byggesak_cases", {{"id", "c1"}, {"name", "Garage"}});
  const std::string section =
      row("byggesak_sections", {{"id", "se1"}, {"case_id", kase}, {"name", "Drawings"}, {"summary", "Sum"}});
  // The blank applicability note must leave no trace. The slot's secondary text is expected to be
  // "north" alone, with no trailing separator.
  const std::string slot = row("byggesak_slots", {{"id", "sl1"},
                                                  {"case_id", kase},
                                                  {"section_id", section},
                                                  {"title", "Site plan"},
                                                  {"notes", "north"},
                                                  {"applicability_note", "  "}});
  // Only strings under the key "text" count, at any depth. The "type" values "doc" and "text" stay
  // out, and the two runs are joined with a space to "Dear sir".
  row("documents", {{"id", "d1"}, {"slot_id", slot}, {"title", "Letter"},
                    {"content_json", R"({"type":"doc","content":[{"type":"text","text":"Dear"},{"text":"sir"}]})"}});
  // With no counterpart given, the file name becomes the title. It is still repeated after the
  // note in the secondary text, which gives "late reply.pdf".
  row("byggesak_correspondence",
      {{"id", "co1"}, {"case_id", kase}, {"direction", "in"}, {"correspondence_date", "2024-05-01"},
       {"file_name", "reply.pdf"}, {"note", "late"}});
  const std::string parent = row("schedule_items", {{"id", "si1"}, {"name", "Build"}});
  // The parent item's name, "Build", is the context of the child; the parent itself has none.
  row("schedule_items", {{"id", "si2"}, {"name", "Walls"}, {"parent_id", parent}, {"notes", "brick"}});
  const std::string space = row("spaces", {{"id", "sp1"}, {"name", "Kitchen"}});
  const std::string drawing = row("drawings", {{"id", "dr1"}, {"name", "Ground floor"}, {"space_id", space}});
  row("versions", {{"id", "v0"}, {"name", "V"}, {"ordinal", int64_t{1}}});
  // The page index of the element is carried into its landing as 3, while the drawing it lies on
  // lands on page 0.
  row("plan_markup_elements", {{"id", "m1"}, {"version_id", "v0"}, {"drawing_id", drawing}, {"page_index", int64_t{3}},
                               {"kind", "text"}, {"x", 0.0}, {"y", 0.0}, {"width", 1.0}, {"height", 1.0},
                               {"data", R"({"text":"Beam here"})"}});
  const std::string board = row("boards", {{"id", "b1"}, {"name", "Mood"}});
  row("board_items", {{"id", "bi1"}, {"board_id", board}, {"type", "text"}, {"data", R"({"content":"Oak"})"}});
  const std::string list = row("task_lists", {{"id", "tl1"}, {"name", "Errands"}});
  row("task_groups", {{"id", "tg1"}, {"list_id", list}, {"name", "Shop"}});
  row("tasks", {{"id", "t1"}, {"list_id", list}, {"title", "Buy nails"}, {"notes", "50 mm"}});
  // The hex value is not among the searched texts: the swatch is expected with its name and an
  // empty secondary text.
  row("color_swatches", {{"id", "cs1"}, {"hex", "#ffffff"}, {"name", "Snow"}});
  row("presentations", {{"id", "pr1"}, {"name", "Client deck"}});
  row("schemes", {{"id", "sc1"}, {"name", "Warm"}, {"description", "earthy"}});
  const std::string product =
      row("products", {{"id", "p1"}, {"name", "Tile"}, {"ref_code", "K-1"}, {"category", "floor"}, {"space_id", space}});
  // The secondary text runs manufacturer, field values, then document labels. The empty sku adds
  // nothing, the number under f2 is skipped, and the strings inside the f3 array are taken one by
  // one: "Mutina glossy a b Data sheet".
  const std::string alt = row("alternatives", {{"id", "a1"},
                                               {"product_id", product},
                                               {"name", "Terrazzo"},
                                               {"manufacturer", "Mutina"},
                                               {"sku", ""},
                                               {"field_values", R"({"f1":"glossy","f2":3,"f3":["a","b"]})"}});
  alternative_document(c, alt, "Data sheet");
  // A document without a label adds neither text nor a separator, so the secondary text still ends
  // at "Data sheet".
  alternative_document(c, alt, std::nullopt);

  // Each line reads kind, record id, title, context, secondary text and landing, parted by bars. A
  // record without context shows "-", whereas an empty secondary text shows as nothing between two
  // bars.
  const std::vector<std::string> expected = {
      R"("product"|p1|Tile|Kitchen|K-1 floor|{"type":"product","id":"p1"})",
      R"("alternative"|a1|Terrazzo|Tile|Mutina glossy a b Data sheet|{"type":"alternative","product_id":"p1"})",
      R"("scheme"|sc1|Warm|-|earthy|{"type":"products_tab_only"})",
      R"("presentation"|pr1|Client deck|-||{"type":"products_tab_only"})",
      R"("version"|v0|V|-||{"type":"products_tab_only"})",
      R"("space"|sp1|Kitchen|-||{"type":"products_tab_only"})",
      R"("color_swatch"|cs1|Snow|-||{"type":"products_tab_only"})",
      R"("task_list"|tl1|Errands|-||{"type":"tasks","list_id":"tl1","task_id":null})",
      R"("task_group"|tg1|Shop|Errands||{"type":"tasks","list_id":"tl1","task_id":null})",
      R"("task"|t1|Buy nails|Errands|50 mm|{"type":"tasks","list_id":"tl1","task_id":"t1"})",
      R"("board"|b1|Mood|-||{"type":"board","board_id":"b1","item_id":null})",
      R"("board_item"|bi1|Oak|Mood||{"type":"board","board_id":"b1","item_id":"bi1"})",
      R"("drawing"|dr1|Ground floor|Kitchen||{"type":"plan","drawing_id":"dr1","page_index":0})",
      R"("plan_markup"|m1|Beam here|Ground floor||{"type":"plan","drawing_id":"dr1","page_index":3})",
      R"("schedule_item"|si1|Build|-||{"type":"schedule","item_id":"si1"})",
      R"("schedule_item"|si2|Walls|Build|brick|{"type":"schedule","item_id":"si2"})",
      R"("permit_case"|c1|Garage|-||{"type":"permit","case_id":"c1","slot_id":null,"section_id":null,"view":"checklist","page_index":null})",
      R"("permit_section"|se1|Drawings|Garage|Sum|{"type":"permit","case_id":"c1","slot_id":null,"section_id":"se1","view":"checklist","page_index":null})",
      R"("permit_slot"|sl1|Site plan|Garage . Drawings|north|{"type":"permit","case_id":"c1","slot_id":"sl1","section_id":null,"view":"checklist","page_index":null})",
      R"("correspondence"|co1|reply.pdf|Garage|late reply.pdf|{"type":"permit","case_id":"c1","slot_id":null,"section_id":null,"view":"correspondence","page_index":null})",
      R"("document"|d1|Letter|Garage|Dear sir|{"type":"permit","case_id":"c1","slot_id":"sl1","section_id":null,"view":"checklist","page_index":null})",
  };
  EXPECT_EQ(pass(), expected);
}

// The whole pass reads every alternative's labels at once; the record of one
// alternative made again reads its own. Both join the same labels in the
// same order: by document position, then as added; labels that are no text
// and documents of other alternatives stay out.
TEST_F(RecordPassTest, AlternativeLabelsAreTheSameInTheWholePassAndForOneRecord) {
  const std::string product = row("products", {{"id", "p1"}, {"name", "Tile"}});
  std::vector<std::string> alts;
  // Four alternatives are made, but the loop below deals documents out by k % 3, so a3 gets none
  // and covers the case without labels.
  for (int a = 0; a < 4; ++a)
    alts.push_back(row("alternatives", {{"id", "a" + std::to_string(a)}, {"product_id", product}, {"name", "A"}}));
  // Each call is given a hash not used before, which also lets the updates below change exactly
  // one document by its hash.
  const auto document = [&](const std::string& alt, const std::string& hash, const std::string& label,
                            int64_t position) {
    c.execute("INSERT INTO attachments (hash, mime, bytes, byte_size, created_at) "
              "VALUES (?1, 'application/pdf', x'00', 1, 't')",
              hash);
    c.execute("INSERT INTO alternative_documents (alt_id, hash, label, position, downloaded_at) "
              "VALUES (?1, ?2, ?3, ?4, 't')",
              alt, hash, label, position);
  };
  // Positions run against insertion order, so sorting by insertion alone would fail. For a0, k =
  // 0, 3, 6, 9 get positions 3, 0, 1, 2, which gives L3 L6 L9 L0.
  for (int k = 0; k < 12; ++k) document(alts[k % 3], "h" + std::to_string(k), "L" + std::to_string(k), (11 - k) % 4);
  // Both share position 2 with L5, which was added earlier, so the tie must resolve to L5 T1 T2,
  // between L2 at position 1 and L8 at position 3.
  for (const char* tie : {"T1", "T2"}) document("a2", tie, tie, 2);
  // The blob holds the byte of the letter A, so code that read the bytes without checking the
  // stored type would add an "A" to a1. This label and the NULL one below were L4 and L7, leaving
  // a1 with L10 L1.
  c.execute("UPDATE alternative_documents SET label = x'41' WHERE hash = 'h4'");
  c.execute("UPDATE alternative_documents SET label = NULL WHERE hash = 'h7'");

  CollectingSink whole;
  index_all(c, whole);
  for (const auto& doc : whole.docs) {
    if (doc.kind != records::SearchKind::Alternative) continue;
    CollectingSink one;
    // The single record is found by the run of its kind and its id, both taken from the document
    // the whole pass made.
    search::kinds::index_one(c, search::kinds::run_of(doc.kind), doc.ref_id, one);
    // This has to stop the test on a mismatch, because the next line reads the first element.
    ASSERT_EQ(one.docs.size(), 1u);
    EXPECT_EQ(describe(one.docs[0]), describe(doc));
  }
  // The "none" result tells a missing document from one with empty text, so the expectation for a3
  // also proves that an alternative without labels is still indexed.
  const auto secondary_of = [&](const std::string& id) {
    for (const auto& doc : whole.docs)
      if (doc.ref_id == id) return doc.secondary_text;
    return std::string("none");
  };
  EXPECT_EQ(secondary_of("a0"), "L3 L6 L9 L0");
  EXPECT_EQ(secondary_of("a1"), "L10 L1");
  EXPECT_EQ(secondary_of("a2"), "L11 L2 L5 T1 T2 L8");
  EXPECT_EQ(secondary_of("a3"), "");
}

// Parents fall into two groups. A deleted list, product, case or slot hides what hangs below it,
// while a deleted section or parent schedule item hides only itself and still lends its name as
// context to its live children.
TEST_F(RecordPassTest, DeletedParentsHideTheirChildrenButNotTheirNames) {
  const std::string stamp = "2024-07-01T00:00:00+00:00";
  const std::string list = row("task_lists", {{"name", "Gone list"}, {"deleted_at", stamp}});
  row("task_groups", {{"list_id", list}, {"name", "G"}});
  row("tasks", {{"list_id", list}, {"title", "T"}});
  const std::string product = row("products", {{"name", "Gone product"}, {"deleted_at", stamp}});
  row("alternatives", {{"product_id", product}, {"name", "A"}});
  const std::string kase = row("byggesak_cases", {{"name", "Gone case"}, {"deleted_at", stamp}});
  row("byggesak_sections", {{"case_id", kase}, {"name", "S"}});
  const std::string gone_slot = row("byggesak_slots", {{"case_id", kase}, {"title", "Sl"}});
  row("documents", {{"slot_id", gone_slot}, {"title", "D"}});
  row("byggesak_correspondence", {{"case_id", kase}, {"direction", "in"}, {"correspondence_date", "2024-01-01"}});
  const std::string live_case = row("byggesak_cases", {{"id", "lc"}, {"name", "Live"}});
  const std::string deleted_slot =
      row("byggesak_slots", {{"case_id", live_case}, {"title", "Old slot"}, {"deleted_at", stamp}});
  // The case is live here, so only the deleted slot can keep this document out.
  row("documents", {{"slot_id", deleted_slot}, {"title", "Orphan"}});
  const std::string section =
      row("byggesak_sections", {{"id", "ds"}, {"case_id", live_case}, {"name", "Dropped"}, {"deleted_at", stamp}});
  // The slot stays although its section is deleted, and its context still names that section:
  // "Live . Dropped".
  row("byggesak_slots", {{"id", "ls"}, {"case_id", live_case}, {"section_id", section}, {"title", "Kept slot"}});
  const std::string parent = row("schedule_items", {{"name", "Old phase"}, {"deleted_at", stamp}});
  // A child of a deleted item is still a record of its own, with the deleted parent's name as
  // context.
  row("schedule_items", {{"id", "child"}, {"name", "Task"}, {"parent_id", parent}});
  row("color_swatches", {{"hex", "#000000"}});  // no name: not a record

  EXPECT_EQ(pass(), (std::vector<std::string>{
                        R"("schedule_item"|child|Task|Old phase||{"type":"schedule","item_id":"child"})",
                        R"("permit_case"|lc|Live|-||{"type":"permit","case_id":"lc","slot_id":null,"section_id":null,"view":"checklist","page_index":null})",
                        R"("permit_slot"|ls|Kept slot|Live . Dropped||{"type":"permit","case_id":"lc","slot_id":"ls","section_id":null,"view":"checklist","page_index":null})",
                    }));
}

TEST_F(RecordPassTest, BlankTextsAndItemsOfOtherTypes) {
  const std::string board = row("boards", {{"id", "b"}, {"name", "B"}});
  // A text item has nothing but its content to show, so blank content and a missing key both give
  // no document. The third item has content but is no text item, so its content is not read.
  row("board_items", {{"board_id", board}, {"type", "text"}, {"data", R"({"content":"  "})"}});
  row("board_items", {{"board_id", board}, {"type", "text"}, {"data", "{}"}});
  row("board_items", {{"board_id", board}, {"type", "image"}, {"data", R"({"content":"not read"})"}});
  // This version becomes a document through its note, and its title keeps the no-break space as
  // stored. The next one is blank in both name and note, the ideographic space U+3000 included,
  // and gives no document.
  row("versions", {{"id", "v"}, {"name", "\u00a0"}, {"ordinal", int64_t{1}}, {"note", "first cut"}});
  row("versions", {{"name", " \u3000"}, {"ordinal", int64_t{2}}, {"note", "\t"}});
  row("products", {{"id", "p"}, {"name", "Bare"}, {"ref_code", " "}});
  EXPECT_EQ(pass(), (std::vector<std::string>{
                        "\"product\"|p|Bare|-||{\"type\":\"product\",\"id\":\"p\"}",
                        "\"version\"|v|\u00a0|-|first cut|{\"type\":\"products_tab_only\"}",
                        "\"board\"|b|B|-||{\"type\":\"board\",\"board_id\":\"b\",\"item_id\":null}",
                    }));
}

TEST_F(RecordPassTest, SlotOverlayAndFormTextsAndCorrespondenceTitles) {
  const std::string kase = row("byggesak_cases", {{"id", "c"}, {"name", "C"}});
  const std::string slot = row("byggesak_slots", {{"id", "s"}, {"case_id", kase}, {"title", "Facade"}});
  const std::string att = current_attachment(c, slot, "h1");
  // Adds an overlay element to the slot's current attachment. The deletion stamp is written as an
  // explicit null for live elements, so both cases go through the same insert.
  auto element = [&](const std::string& data, bool deleted) {
    row("byggesak_overlay_elements",
        {{"attachment_id", att}, {"type", "note"}, {"x", 0.0}, {"y", 0.0}, {"width", 1.0}, {"height", 1.0},
         {"data", data}, {"deleted_at", deleted ? db::Value(std::string("2024-07-01")) : db::Value(db::Null{})}});
  };
  // The note stands first in the JSON, yet "t1 n1" is expected: within an element the text values
  // come before the notes. Elements follow one another whole, so the result is not "t1 t2 n1 n2".
  element(R"({"note":"n1","text":"t1"})", false);
  element(R"({"text":"gone"})", true);
  // The note sits one object deeper and is still found.
  element(R"({"text":"t2","inner":{"note":"n2"}})", false);
  // Form values are taken under any key, but only strings, so "Ola" is kept and 5 is dropped. They
  // come after the overlay texts.
  row("byggesak_form_values", {{"attachment_id", att}, {"values_json", R"({"owner":"Ola","n":5})"}});
  // With neither counterpart nor file name, the date serves as the title.
  row("byggesak_correspondence", {{"id", "k1"}, {"case_id", kase}, {"direction", "in"},
                                  {"correspondence_date", "2024-05-02"}});
  // Only a null counterpart makes the title fall back. This one is an empty string, so the title
  // stays empty, and the file name appears in the secondary text alone.
  row("byggesak_correspondence", {{"id", "k2"}, {"case_id", kase}, {"direction", "out"},
                                  {"correspondence_date", "2024-05-03"}, {"counterpart", ""}, {"file_name", "f.pdf"}});
  const auto docs = pass();
  ASSERT_EQ(docs.size(), 4u);
  EXPECT_EQ(docs[1],
            R"("permit_slot"|s|Facade|C|t1 n1 t2 n2 Ola|{"type":"permit","case_id":"c","slot_id":"s","section_id":null,"view":"checklist","page_index":null})");
  const std::string letters = R"({"type":"permit","case_id":"c","slot_id":null,"section_id":null,"view":"correspondence","page_index":null})";
  EXPECT_EQ(docs[2], R"("correspondence"|k1|2024-05-02|C||)" + letters);
  EXPECT_EQ(docs[3], R"("correspondence"|k2||C|f.pdf|)" + letters);
}

// The counterpart already supplies the title, so the date would not be needed for it; the pass
// must fail on the blob all the same. The case document handed over before the failure stays in
// the sink.
TEST_F(RecordPassTest, ACorrespondenceDateThatIsNotTextStopsThePassWhateverTheTitle) {
  const std::string kase = row("byggesak_cases", {{"id", "c"}, {"name", "C"}});
  row("byggesak_correspondence", {{"id", "k1"}, {"case_id", kase}, {"direction", "in"}, {"counterpart", "Office"},
                                  {"correspondence_date", std::vector<uint8_t>{0x32, 0x30}}});
  CollectingSink sink;
  EXPECT_THROW(index_all(c, sink), db::SqliteError);
  ASSERT_EQ(sink.docs.size(), 1u);
  EXPECT_EQ(sink.docs[0].title, "C");
}

// Two kinds of bad content are kept apart: JSON that does not parse costs the document only its
// text, while a value of the wrong type ends the pass with an error.
TEST_F(RecordPassTest, MalformedDocumentJsonGivesNoTextButAWrongTypeStopsThePass) {
  const std::string kase = row("byggesak_cases", {{"name", "C"}});
  const std::string slot = row("byggesak_slots", {{"id", "s"}, {"case_id", kase}, {"title", "S"}});
  row("documents", {{"id", "d"}, {"slot_id", slot}, {"title", "Draft"}, {"content_json", "{not json"}});
  auto docs = pass();
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(docs[2], "\"document\"|d|Draft|C||{\"type\":\"permit\",\"case_id\":\"" + kase +
                         "\",\"slot_id\":\"s\",\"section_id\":null,\"view\":\"checklist\",\"page_index\":null}");

  // A number where a text board item's text belongs fails the pass at its
  // family; the families before it have reached the sink.
  const std::string board = row("boards", {{"name", "B"}});
  row("board_items", {{"board_id", board}, {"type", "text"}, {"data", R"({"content":12})"}});
  // Inserted last but first in run order, so it reaches the sink before the pass gets to the
  // failing board item.
  row("products", {{"name", "Early"}});
  CollectingSink sink;
  EXPECT_THROW(index_all(c, sink), db::SqliteError);
  // The product and the board are all that arrive. The case, slot and document from the first half
  // belong to later families, which the pass never reaches.
  ASSERT_EQ(sink.docs.size(), 2u);
  EXPECT_EQ(sink.docs[0].title, "Early");
  EXPECT_EQ(sink.docs[1].title, "B");
}

TEST(JsonTextValues, StringsInDocumentOrderOptionallyUnderAKey) {
  // No project tables are needed, since the JSON to be walked is passed in as an argument.
  auto c = db::Connection::open(":memory:");
  // A case without a key expects the strings under every key; with one, only those directly under
  // that key, at any depth.
  struct Case {
    std::string json;
    std::optional<std::string> key;
    std::vector<std::string> expected;
  };
  // In the keyed case the list element "text" is a value and not a key, so it stays out. Numbers,
  // booleans and nulls give nothing, an empty string is still a value, and malformed JSON gives an
  // empty list without an error.
  const std::vector<Case> cases = {
      {R"({"a":"x","b":2,"c":["y","z"],"d":{"e":"w"}})", std::nullopt, {"x", "y", "z", "w"}},
      {R"({"text":"a","inner":{"text":"b","note":"n"},"list":["text"]})", "text", {"a", "b"}},
      {R"("root")", std::nullopt, {"root"}},
      {R"({"key":true,"n":null,"m":1.5})", std::nullopt, {}},
      {R"({"a":"x",)", std::nullopt, {}},
      {"{}", std::nullopt, {}},
      {R"(["a",""])", std::nullopt, {"a", ""}},
  };
  // The same, nested deeper than json_tree walks (1,000 levels), in arrays
  // and in objects; a malformed text stays malformed.
  auto in_arrays = [](const std::string& json) { return std::string(1'001, '[') + json + std::string(1'001, ']'); };
  // The wrapping key "w" is not a searched key and the wrappers hold no strings of their own, so
  // the expected values do not change. At 100,000 levels, a walk that called itself once per level
  // would need as many stack frames.
  auto in_objects = [](const std::string& json) {
    std::string out;
    for (int i = 0; i < 100'000; ++i) out += R"({"w":)";
    return out + json + std::string(100'000, '}');
  };
  for (const auto& k : cases) {
    // The failure messages print the short inner JSON, never the wrapped text, which would run to
    // hundreds of thousands of characters.
    EXPECT_EQ(json_text_values(c, k.json, k.key), k.expected) << k.json;
    EXPECT_EQ(json_text_values(c, in_arrays(k.json), k.key), k.expected) << "in arrays: " << k.json;
    EXPECT_EQ(json_text_values(c, in_objects(k.json), k.key), k.expected) << "in objects: " << k.json;
  }
}

}  // namespace
}  // namespace mosk::testing
