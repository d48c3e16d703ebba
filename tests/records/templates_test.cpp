/*
 * Feeds small JSON texts and hand-built records to the template code and compares the exact text,
 * message or order that comes back. Single records come first, read and written both compact and
 * indented. Lists of in-memory folder files are then turned into sorted listings, and later tests
 * run the checks made before a save, a delete or the applying of a permit template. Each test
 * builds its own inputs; blobs come from a lambda, and the golden letter text is read from disk.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "read_cases.h"
#include "support/project_fixture.h"
#include "records/builtin_templates.h"
#include "records/template_store.h"
#include "util/ids.h"

namespace mosk::records_test {
namespace records_templates_test {

using namespace mosk::records;

// Each row reads its input as one record type and expects either the record written out again or
// the reader's message. The unknown key "extra" is dropped, and nullable fields left out come back
// as null. An array gives fields by position: a slot needs its first five elements, and the
// remaining three may be missing.
TEST(TemplateRecords, ReadAndWriteBack) {
  const std::string slot_back =
      R"({"title":"Form","applicability":"required","applicability_note":null,"source_url":null,"position":1.0,"type":null,"attachment":null,"notes":null})";
  // The column is where reading stopped. In {"room":"Bath"} the missing name is noticed at the
  // closing brace, character 15, while the null description fails at 39, the last letter of null.
  // A repeated sections key fails in via_text at the end of the second key; via_value accepts it
  // and the last list wins.
  const std::vector<ReadCase> cases = {
      {via_text<TemplateProduct>, R"({"name":"Tap","extra":{"x":1}})", R"({"name":"Tap","room":null,"category":null})"},
      {via_text<TemplateProduct>, R"({"room":"Bath"})", "missing field `name` at line 1 column 15"},
      {via_text<Template>, R"(["t","T","",[["Tap",null,"c"]],false])",
       R"({"id":"t","name":"T","description":"","products":[{"name":"Tap","room":null,"category":"c"}],"is_builtin":false})"},
      {via_text<Template>, R"(["t","T","",[]])", "invalid length 4, expected struct Template with 5 elements at line 1 column 15"},
      {via_text<DocumentTemplate>, R"({"id":"d","name":"D","description":"","numbering_style":"1.","content_json":"{}"})",
       "missing field `is_builtin` at line 1 column 81"},
      {via_text<DocumentTemplate>, R"({"id":"d","name":"D","description":null})",
       "invalid type: null, expected a string at line 1 column 39"},
      {via_text<ByggesakTemplateSlot>, R"({"title":"Form","applicability":"required","position":1})", slot_back},
      {via_text<ByggesakTemplateSlot>, R"(["Form","required",null,null,1])", slot_back},
      {via_text<ByggesakTemplateSlot>, R"(["Form","required",null,null])",
       "invalid length 4, expected struct ByggesakTemplateSlot with 8 elements at line 1 column 29"},
      {via_text<ByggesakTemplateSlot>, R"(["Form","required",null,null,1,"form",["h","a.pdf","application/pdf"]])",
       R"({"title":"Form","applicability":"required","applicability_note":null,"source_url":null,"position":1.0,"type":"form","attachment":{"blob_hash":"h","file_name":"a.pdf","mime":"application/pdf"},"notes":null})"},
      {via_text<ByggesakTemplateSlot>, R"({"title":"Form","position":1})", "missing field `applicability` at line 1 column 29"},
      {via_text<ByggesakTemplateAttachment>, R"(["h","a.pdf"])",
       "invalid length 2, expected struct ByggesakTemplateAttachment with 3 elements at line 1 column 13"},
      {via_text<ByggesakTemplateSection>, R"(["S",2,[]])",
       R"({"name":"S","position":2.0,"slots":[],"summary":null,"notes":null})"},
      {via_text<ByggesakTemplateSection>, R"({"name":"S","position":2})", "missing field `slots` at line 1 column 25"},
      {via_text<ByggesakTemplate>, R"(["b","B","",[]])", R"({"id":"b","name":"B","description":"","sections":[]})"},
      {via_value<ByggesakTemplate>, R"({"id":"b","name":"B","description":"","sections":[],"sections":[["S",1,[]]]})",
       R"({"id":"b","name":"B","description":"","sections":[{"name":"S","position":1.0,"slots":[],"summary":null,"notes":null}]})"},
      {via_text<ByggesakTemplate>, R"({"id":"b","sections":[],"sections":[]})", "duplicate field `sections` at line 1 column 34"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

TEST(TemplateRecords, FilesArePretty) {
  ByggesakTemplate t{"b", "B", "", {{"S", 1, {{"Form", "conditional", "if x", std::nullopt, 2, std::nullopt,
                                                ByggesakTemplateAttachment{"h", "a.pdf", "application/pdf"}, std::nullopt}},
                                     std::nullopt, std::nullopt}}};
  EXPECT_EQ(serialize_pretty(t),
            "{\n  \"id\": \"b\",\n  \"name\": \"B\",\n  \"description\": \"\",\n  \"sections\": [\n    {\n"
            "      \"name\": \"S\",\n      \"position\": 1.0,\n      \"slots\": [\n        {\n"
            "          \"title\": \"Form\",\n          \"applicability\": \"conditional\",\n"
            "          \"applicability_note\": \"if x\",\n          \"source_url\": null,\n          \"position\": 2.0,\n"
            "          \"type\": null,\n          \"attachment\": {\n            \"blob_hash\": \"h\",\n"
            "            \"file_name\": \"a.pdf\",\n            \"mime\": \"application/pdf\"\n          },\n"
            "          \"notes\": null\n        }\n      ],\n      \"summary\": null,\n      \"notes\": null\n    }\n  ]\n}");
  Template p{"t", "T", "d", {}, false};
  EXPECT_EQ(serialize_pretty(p),
            "{\n  \"id\": \"t\",\n  \"name\": \"T\",\n  \"description\": \"d\",\n  \"products\": [],\n"
            "  \"is_builtin\": false\n}");
  // content_json holds JSON as a plain string, so its quotes are escaped and it is not indented
  // with the rest. The summary leaves out both it and numbering_style.
  DocumentTemplate d{"d", "D", "", "1.", "{\"type\":\"doc\"}", true};
  EXPECT_EQ(serialize_pretty(d),
            "{\n  \"id\": \"d\",\n  \"name\": \"D\",\n  \"description\": \"\",\n  \"numbering_style\": \"1.\",\n"
            "  \"content_json\": \"{\\\"type\\\":\\\"doc\\\"}\",\n  \"is_builtin\": true\n}");
  EXPECT_EQ(json::to_text(summary_of(d)), R"({"id":"d","name":"D","description":"","is_builtin":true})");
}

// Joins strings into the text of one document template file. builtin is pasted in unquoted, so it
// must be the literal true or false; id and name are not escaped, so a quote or backslash in them
// would break the JSON.
std::string doc_file(std::string id, std::string name, std::string builtin = "false") {
  return R"({"id":")" + id + R"(","name":")" + name + R"(","description":"","numbering_style":"1.","content_json":"{}","is_builtin":)" +
         builtin + "}";
}

// Sorting is by name and case-sensitive: Copy, Mine, Tie, Tie, Zeta, alpha. The two Tie files keep
// their folder order, tie2 before tie1. Ids come from the content, so zeta appears twice, first
// from other.json. Files are skipped without an error when their name does not end in exactly
// .json, a required field is missing or there is no text.
TEST(TemplateRecords, ListingKeepsTheIdInsideEachFile) {
  std::vector<FolderFile> files = {
      {"zeta.json", doc_file("zeta", "Zeta")},
      {"alpha.json", doc_file("alpha", "alpha", "true")},
      {"other.json", doc_file("zeta", "Copy")},  // inner id names another file
      {"mine.json", doc_file("builtin:folgebrev", "Mine", "true")},
      {"tie2.json", doc_file("tie2", "Tie")},
      {"tie1.json", doc_file("tie1", "Tie")},
      {"upper.JSON", doc_file("upper", "Upper")},
      {"bak.json.bak", doc_file("bak", "Bak")},
      {"broken.json", R"({"id":"broken","name":"B"})"},
      {"unreadable.json", std::nullopt},
  };
  // The "!" would mark a template still flagged as built-in. Two of the listed files say true, yet
  // no mark is expected, because listing user files clears the flag.
  std::string order;
  for (const auto& t : list_user_document_templates(files)) {
    order += t.id + (t.is_builtin ? "!" : "") + ",";
  }
  EXPECT_EQ(order, "zeta,builtin:folgebrev,tie2,tie1,zeta,alpha,");
}

// The files arrive as b, a and are listed by name as A, B. c.json drops out because its slot has
// null for applicability, which must be a string. B counts two sections and 3 + 0 = 3 slots.
TEST(TemplateRecords, PermitCaseListingSummaries) {
  const std::string slot = R"(["s","required",null,null,1])";
  std::vector<FolderFile> files = {
      {"b.json", R"({"id":"b","name":"B","description":"d","sections":[["S1",1,[)" + slot + "," + slot + "," + slot +
                     R"(]],["S2",2,[]]]})"},
      {"a.json", R"({"id":"a","name":"A","description":"","sections":[]})"},
      {"c.json", R"({"id":"c","name":"C","description":"","sections":[["S",1,[["s",null,null,null,1]]]]})"},
      {"blobs", std::nullopt},
  };
  std::vector<ByggesakTemplateSummary> summaries;
  for (const auto& t : list_byggesak_templates(files)) summaries.push_back(summarize(t));
  EXPECT_EQ(json::to_text(summaries),
            R"([{"id":"a","name":"A","description":"","section_count":0,"slot_count":0},)"
            R"({"id":"b","name":"B","description":"d","section_count":2,"slot_count":3}])");
}

TEST(TemplateRecords, UserTemplateReadsAsNotBuiltin) {
  EXPECT_FALSE(read_user_document_template(doc_file("x", "X", "true")).is_builtin);
  EXPECT_THROW(read_user_document_template(R"({"id":"x"})"), json::ReadError);
}

// prepare_save refuses blank names and ids that start with the builtin: prefix, even the bare
// prefix. It goes by the id and not by the flag: ok_1-2 passes although is_builtin is true.
TEST(TemplateRecords, SaveAndDeleteChecks) {
  struct Case {
    std::string id;
    std::string name;
    std::string message;
  };
  const std::string builtin_doc = "cannot overwrite a built-in template - create a new one instead";
  const std::vector<Case> cases = {
      {"x", "   ", "template name cannot be empty"},
      {"builtin:folgebrev", "N", builtin_doc},
      {"builtin:", "N", builtin_doc},
      // The id's own check runs once the folder is resolved.
      {"a/b", "N", "(ok)"},
      {"ok_1-2", " N ", "(ok)"},
  };
  for (const auto& c : cases) {
    DocumentTemplate t{c.id, c.name, "", "1.", "{}", true};
    EXPECT_EQ(invalid_text([&] { prepare_save(t); }), c.message) << c.id;
  }
  EXPECT_EQ(invalid_text([] { prepare_save(Template{"builtin:renovation", "N", "", {}, false}); }),
            "cannot overwrite a built-in template \xE2\x80\x94 create a new one instead");

  // An empty id means a new template and gets a generated one of 36 characters. The name is tested
  // for being blank but not trimmed, and the built-in flag is cleared.
  DocumentTemplate saved = prepare_save(DocumentTemplate{"", " N ", "", "1.", "{}", true});
  EXPECT_EQ(saved.id.size(), 36u);
  EXPECT_EQ(saved.name, " N ");
  EXPECT_FALSE(saved.is_builtin);

  // Deletion looks for the prefix with its colon, so builtin-x passes. The form of an id is a
  // separate check, which puts the refused id in its message.
  EXPECT_EQ(invalid_text([] { check_delete("builtin:renovation"); }), "cannot delete a built-in template");
  EXPECT_EQ(invalid_text([] { check_delete("builtin-x"); }), "(ok)");
  EXPECT_EQ(invalid_text([] { check_delete(""); }), "(ok)");
  EXPECT_EQ(invalid_text([] { require_safe_id("builtin:nope"); }), "invalid id: builtin:nope");
}

TEST(TemplateRecords, PermitCaseSaveChecks) {
  auto with_hash = [](std::string hash) {
    ByggesakTemplate t{"", "N", "", {{"S", 1, {}, std::nullopt, std::nullopt}}};
    ByggesakTemplateSlot slot{"s", "required", std::nullopt, std::nullopt, 1, std::nullopt,
                              ByggesakTemplateAttachment{std::move(hash), "a.pdf", "application/pdf"}, std::nullopt};
    t.sections[0].slots.push_back(slot);
    return t;
  };
  // Hashes are checked as their blobs are copied, not here.
  EXPECT_EQ(invalid_text([&] { prepare_byggesak_save(with_hash("../x")); }), "(ok)");
  ByggesakTemplate named{"", "  ", "", {}};
  EXPECT_EQ(invalid_text([&] { prepare_byggesak_save(named); }), "template name cannot be empty");
  ByggesakTemplate ok = prepare_byggesak_save(with_hash("abc"));
  EXPECT_EQ(ok.id.size(), 36u);
  EXPECT_EQ(attachment_hashes(ok), std::vector<std::string>{"abc"});
}

TEST(TemplateRecords, AppliedSlotTypeAndNote) {
  struct Case {
    std::optional<std::string> type;
    std::optional<std::string> source_url;
    std::string applicability;
    std::string applied_type;
    bool keeps_note;
  };
  // A recognised type is kept. Otherwise a slot with a source address becomes a form and one
  // without becomes a file, so "Form" with a capital gives file and "other" with an address gives
  // form. Each slot carries a note, which is kept only when applicability is exactly
  // "conditional".
  const std::vector<Case> cases = {
      {"drawing", std::nullopt, "conditional", "drawing", true}, {std::nullopt, "https://f", "required", "form", false},
      {std::nullopt, std::nullopt, "conditional", "file", true}, {"Form", std::nullopt, "not_applicable", "file", false},
      {"other", "https://f", "Conditional", "form", false},
  };
  for (const auto& c : cases) {
    ByggesakTemplateSlot slot{"s", c.applicability, "when x", c.source_url, 1, c.type, std::nullopt, std::nullopt};
    EXPECT_EQ(applied_slot_type(slot), c.applied_type);
    EXPECT_EQ(applied_applicability_note(slot).has_value(), c.keeps_note);
  }
}

TEST(TemplateRecords, ApplyingChecksBlobHashAndBytes) {
  const std::string bytes = "%PDF-1.7 test";
  const std::string hash = sha256_hex(bytes);
  std::vector<std::string> asked;
  // Serves blobs from memory and logs each hash it is asked for, so the last check can tell which
  // ones got this far. For sixty-four a's it returns bytes with a different digest, as a damaged
  // file would.
  BlobReader store = [&](const std::string& h) -> std::optional<std::string> {
    asked.push_back(h);
    if (h == hash) return bytes;
    if (h == std::string(64, 'a')) return std::string("tampered");
    return std::nullopt;
  };
  struct Case {
    std::string hash;
    bool loads;
  };
  // Hashes are accepted in lower case only. The cast to unsigned char is needed because toupper is
  // undefined for negative char values.
  std::string upper = hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<Case> cases = {
      {hash, true},
      {std::string(64, 'a'), false},  // bytes do not match the hash
      {std::string(64, 'b'), false},  // no blob file
      {upper, false},
      {"abc", false},
      {"../../etc/passwd", false},
  };
  // Calls append to asked, so the list checked below follows the order of this table.
  for (const auto& c : cases) EXPECT_EQ(load_attachment_blob(c.hash, store).has_value(), c.loads) << c.hash;
  // Only well-formed hashes reach the blob folder.
  EXPECT_EQ(asked, (std::vector<std::string>{hash, std::string(64, 'a'), std::string(64, 'b')}));
}

}  // namespace
}  // namespace mosk::records_test

namespace mosk::records_test {
namespace records_templates_test {

TEST(TemplateRecords, BuiltinsComeFirst) {
  std::vector<FolderFile> files = {{"zeta.json", doc_file("zeta", "Zeta")}, {"alpha.json", doc_file("alpha", "alpha")}};
  EXPECT_EQ(json::to_text(document_template_list(files)),
            R"([{"id":"builtin:folgebrev","name":"Følgebrev","description":"Standard byggesak følgebrev - SAK10-shaped )"
            R"(sections (tiltaksbeskrivelse through TEK17-bekreftelse).","is_builtin":true},)"
            R"({"id":"zeta","name":"Zeta","description":"","is_builtin":false},)"
            R"({"id":"alpha","name":"alpha","description":"","is_builtin":false}])");

  const Template* renovation = find_builtin_project_template("builtin:renovation");
  ASSERT_NE(renovation, nullptr);
  std::map<std::string, int> per_room;
  for (const auto& p : renovation->products) {
    // ASSERT and not EXPECT, because the next line dereferences room, which is undefined on an
    // empty optional.
    ASSERT_TRUE(p.room && p.category) << p.name;
    ++per_room[*p.room];
  }
  // The counts add up to 8 + 3 + 1 + 3 + 8 + 3 = 26, the size checked below.
  EXPECT_EQ(per_room, (std::map<std::string, int>{{"Bathroom", 8}, {"Bedroom", 3}, {"Exterior", 1},
                                                   {"Hall", 3}, {"Kitchen", 8}, {"Living Room", 3}}));
  EXPECT_EQ(project_template_list({}).size(), 1u);
  EXPECT_EQ(find_builtin_project_template("builtin:nope"), nullptr);

  // The renovation's products in their order, with room and category.
  EXPECT_EQ(renovation->products.size(), 26u);
  EXPECT_EQ(renovation->products[0], (TemplateProduct{"Shower enclosure", "Bathroom", "Wet room"}));
  EXPECT_EQ(renovation->products[13], (TemplateProduct{"Kitchen sink + tap", "Kitchen", "Sanitary"}));
  EXPECT_EQ(renovation->products[25], (TemplateProduct{"Exterior door", "Exterior", "Doors"}));

  // The letter's body: compact text with sorted keys and raw UTF-8, the same
  // text as the golden file.
  const DocumentTemplate* letter = find_builtin_document_template("builtin:folgebrev");
  ASSERT_NE(letter, nullptr);
  // The path is built from __FILE__, the source path given at compile time, so the golden folder
  // must still sit beside this source when the test runs.
  auto golden = std::filesystem::path(__FILE__).parent_path() / "golden" / "folgebrev.json";
  EXPECT_EQ(letter->content_json, mosk::testing::read_bytes(golden.string()));
  // Parsing adds a check of the structure: 24 top-level blocks, the thirteenth with four children.
  Json body = json::parse(letter->content_json);
  EXPECT_EQ(body["content"].size(), 24u);
  EXPECT_EQ(body["content"][12]["content"].size(), 4u);
}

}  // namespace
}  // namespace mosk::records_test
