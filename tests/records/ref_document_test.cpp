/*
 * Pins the exact JSON and messages for the reference-format and project-document records: reading,
 * writing back, checking, falling back to defaults, composing codes and stepping revision letters.
 * The read tables pair a reader with an input and the full text expected back, which is either the
 * rewritten JSON or the error. In these tables an error from via_text ends with a line and column,
 * and one from via_value does not. The check tables go through invalid_text, which yields "(ok)"
 * when nothing is refused.
 */
#include <gtest/gtest.h>

#include "read_cases.h"
#include "records/document.h"
#include "records/ref_format.h"

namespace mosk::records_test {
namespace records_ref_document_test {

using namespace mosk::records;

TEST(RefFormatRecord, ReadAndWriteBack) {
  // Objects may list their keys in any order, while arrays must give room_code, position,
  // separator, digits; both are written back as an object in that order. A variant may also be
  // written as {"after":null}, and its case matters. For digits, 300 has the right type but does
  // not fit a u8, so it is an invalid value, while 2.0 is an invalid type even though it is whole.
  const std::vector<ReadCase> cases = {
      {via_text<RefFormat>, R"({"digits":3,"separator":"-","position":{"after":null},"room_code":false})",
       R"({"room_code":false,"position":"after","separator":"-","digits":3})"},
      {via_text<RefFormat>, R"([true,"before","",2])", R"({"room_code":true,"position":"before","separator":"","digits":2})"},
      {via_text<RefFormat>, R"([true,"before",""])",
       "invalid length 3, expected struct RefFormat with 4 elements at line 1 column 18"},
      {via_text<RefFormat>, R"({"room_code":true,"position":"Before","separator":"","digits":2})",
       "unknown variant `Before`, expected `before` or `after` at line 1 column 37"},
      {via_value<RefFormat>, R"({"room_code":true,"position":"after","separator":"/","digits":300})",
       "invalid value: integer `300`, expected u8"},
      {via_value<RefFormat>, R"({"room_code":true,"position":"after","separator":"/","digits":2.0})",
       "invalid type: floating point `2.0`, expected u8"},
      {via_value<RefFormat>, R"("before")", "invalid type: string \"before\", expected struct RefFormat"},
      {via_value<RefFormat>, R"({"separator":"-"})", "missing field `room_code`"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
  EXPECT_EQ(json::to_text(default_ref_format()), R"({"room_code":true,"position":"before","separator":"","digits":2})");
}

TEST(RefFormatRecord, Checks) {
  struct Case {
    std::string separator;
    uint8_t digits;
    std::string message;
  };
  // The separator is judged before the digits, so "/" with 9 digits reports the separator. Digits
  // 1 and 4 pass as the ends of the range, 0 and 5 fail, and a doubled dash is refused although a
  // single one passes.
  const std::vector<Case> cases = {
      {"/", 2, "separator must be none, a dash or a dot"}, {"--", 2, "separator must be none, a dash or a dot"},
      {"-", 0, "digits must be between 1 and 4"},          {"/", 9, "separator must be none, a dash or a dot"},
      {".", 4, "(ok)"},                                    {"", 1, "(ok)"},
      {"-", 5, "digits must be between 1 and 4"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(invalid_text([&] { check_ref_format(RefFormat{true, RefPosition::Before, c.separator, c.digits}); }),
              c.message);
}

TEST(RefFormatRecord, LoadFallsBackToDefault) {
  // The last two inputs parse well, since 7 fits a u8 and "/" is a string, but they break the
  // rules of check_ref_format. Loading must therefore check as well as parse, or a stored value
  // could bring in a format the checks refuse.
  const std::vector<std::optional<std::string>> bad = {
      std::nullopt, "not json", R"({"room_code":true,"position":"after","separator":"-","digits":7})",
      R"({"room_code":true,"position":"after","separator":"/","digits":2})"};
  for (const auto& s : bad) EXPECT_EQ(load_ref_format(s), default_ref_format());
  EXPECT_EQ(load_ref_format(R"([false,"after",".",3])"), (RefFormat{false, RefPosition::After, ".", 3}));
}

TEST(RefFormatRecord, Composition) {
  struct Case {
    bool room_code;
    RefPosition position;
    const char* separator;
    uint8_t digits;
    const char* prefix;
    int64_t number;
    const char* code;
  };
  using P = RefPosition;
  // Digits is a minimum width, not a limit: 7 at width 3 becomes 007, but 12345 at width 2 stays
  // whole. A minus sign takes one place, so -7 at width 3 is -07. An empty prefix drops the
  // separator too, and with room_code false the prefix is ignored.
  const Case cases[] = {
      {true, P::After, "-", 3, "B", 7, "007-B"},     {true, P::Before, "-", 3, "B", 7, "B-007"},
      {true, P::Before, "", 3, "BB", 7, "BB007"},    {false, P::Before, "-", 3, "B", 7, "007"},
      {true, P::Before, ".", 2, "", 7, "07"},        {true, P::Before, "-", 2, "K", 12345, "K-12345"},
      {true, P::After, ".", 4, "LR", 12, "0012.LR"}, {false, P::Before, "", 3, "", -7, "-07"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compose_ref_code(RefFormat{c.room_code, c.position, c.separator, c.digits}, c.prefix, c.number), c.code)
        << c.code;
  RefFormat f{true, RefPosition::Before, "-", 2};
  EXPECT_EQ(preview_ref_code(f, "  kb ", 3), "KB-03");
  // A blank prefix keeps its separator in the preview, giving "-03", whereas compose_ref_code
  // drops it for an empty prefix. With room_code false the preview leaves the separator out as
  // well.
  EXPECT_EQ(preview_ref_code(f, "   ", 3), "-03");
  EXPECT_EQ(preview_ref_code(RefFormat{true, RefPosition::After, ".", 2}, "", 3), "03.");
  EXPECT_EQ(preview_ref_code(RefFormat{false, RefPosition::Before, "-", 2}, "", 3), "03");
}

TEST(DocumentRecord, ReadAndWriteBack) {
  const std::string defaults =
      R"({"address":"","project_no":"","property_no":"","document_no":"","status":"for_approval","revisions":[]})";
  // Every document field has a default, so {} and [] read alike. In a revision only change may be
  // missing. The length in an array error is the position of the first required value not found:
  // ["A","2024-01-01"] has two values, change at index 2 takes its default, status at index 3 is
  // missing, and the message says 3.
  const std::vector<ReadCase> cases = {
      {via_text<ProjectDocument>, "{}", defaults},
      {via_text<ProjectDocument>, "[]", defaults},
      {via_value<ProjectDocument>, "[]", defaults},
      {via_value<ProjectDocument>, R"(["","","","","draft",[],1])", "invalid length 7, expected fewer elements in array"},
      {via_value<ProjectDocument>, "true", "invalid type: boolean `true`, expected struct ProjectDocument"},
      {via_text<ProjectDocument>, R"({"revisions":[{"letter":"A","date":"2024-01-01","status":"draft"}]})",
       R"({"address":"","project_no":"","property_no":"","document_no":"","status":"for_approval","revisions":[{"letter":"A","date":"2024-01-01","change":"","status":"draft"}]})"},
      {via_text<DocumentRevision>, R"({"letter":"A","date":"2024-01-01","change":"x"})",
       "missing field `status` at line 1 column 47"},
      {via_text<DocumentRevision>, R"(["A","2024-01-01"])",
       "invalid length 3, expected struct DocumentRevision with 4 elements at line 1 column 18"},
      {via_text<DocumentRevision>, R"(["A","2024-01-01","x"])",
       "invalid length 3, expected struct DocumentRevision with 4 elements at line 1 column 22"},
      {via_text<DocumentRevision>, R"(["A"])",
       "invalid length 1, expected struct DocumentRevision with 4 elements at line 1 column 5"},
      {via_value<DocumentRevision>, R"(["A","d","c","draft",1])", "invalid length 5, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

TEST(DocumentRecord, Checks) {
  // Takes status before change, the reverse of the struct's order, because more rows vary the
  // status.
  auto rev = [](std::string letter, std::string date, std::string status = "draft", std::string change = "") {
    return DocumentRevision{std::move(letter), std::move(date), std::move(change), std::move(status)};
  };
  auto doc = [](std::vector<DocumentRevision> revs, std::string document_no = "", std::string status = "draft") {
    ProjectDocument d;
    d.document_no = std::move(document_no);
    d.status = std::move(status);
    d.revisions = std::move(revs);
    return d;
  };
  const std::string line_msg = "document number must be under 500 characters on one line";
  struct Case {
    ProjectDocument doc;
    std::string message;
  };
  // The message shows the letter trimmed and upper-cased, even beyond ASCII, but the date as it
  // was given. Numbers of 500 characters pass and 501 fail, and U+0085 counts as breaking the
  // line. Its literal is split so that the "b" is not taken into the hex escape. The last row
  // breaks two rules and shows that revisions are checked before the document number.
  const std::vector<Case> cases = {
      {doc(std::vector<DocumentRevision>(200, rev("A", "2024-01-01"))), "(ok)"},
      {doc(std::vector<DocumentRevision>(201, rev("A", "2024-01-01"))), "too many revisions"},
      {doc({rev("abcd", "2024-01-01")}), R"(revision letter must be A-Z, got "ABCD")"},
      {doc({rev(" ", "2024-01-01")}), R"(revision letter must be A-Z, got "")"},
      {doc({rev("a\\\"", "2024-01-01")}), R"(revision letter must be A-Z, got "A\\\"")"},
      {doc({rev("\xC3\xA4", "2024-01-01")}), "revision letter must be A-Z, got \"\xC3\x84\""},
      {doc({rev("A", "2024-02-30")}), R"(revision date must be YYYY-MM-DD, got "2024-02-30")"},
      {doc({rev("A", " 01.02.2024 ")}), R"(revision date must be YYYY-MM-DD, got " 01.02.2024 ")"},
      {doc({rev("A", "2024-01-01", "draft", "a\tb")}), "revision change must be under 500 characters on one line"},
      {doc({rev("A", "2024-01-01", "Draft")}), R"(unknown document status "Draft")"},
      {doc({}, std::string(500, 'x')), "(ok)"},
      {doc({}, std::string(501, 'x')), line_msg},
      {doc({}, "a\tb"), line_msg},
      {doc({}, "a\xC2\x85" "b"), line_msg},
      {doc({}, "", "Draft"), R"(unknown document status "Draft")"},
      {doc({rev("A", "2024-01-01", "Draft")}, std::string(501, 'x')), R"(unknown document status "Draft")"},
  };
  for (const auto& c : cases) EXPECT_EQ(invalid_text([&] { check_document(c.doc); }), c.message);

  // check_document returns a tidied copy: text is trimmed and the letter upper-cased, but a date
  // such as 2024-3-1 is accepted without being padded.
  ProjectDocument in = doc({rev(" b ", " 2024-3-1 ", "approved", " moved wall ")}, " D-1 ", "for_comment");
  in.address = "  Main St 1 ";
  EXPECT_EQ(json::to_text(check_document(in)),
            R"({"address":"Main St 1","project_no":"","property_no":"","document_no":"D-1","status":"for_comment",)"
            R"("revisions":[{"letter":"B","date":"2024-3-1","change":"moved wall","status":"approved"}]})");
}

TEST(DocumentRecord, StoredValueAndLetters) {
  EXPECT_EQ(load_document(std::nullopt), ProjectDocument{});
  EXPECT_EQ(load_document("{nope"), ProjectDocument{});
  EXPECT_EQ(load_document(R"({"document_no":"7"})").document_no, "7");
  struct Case {
    std::string letter;
    std::string next;
  };
  // Letters count like spreadsheet columns, with no zero digit: Z carries to AA, AZ to BA, and ZZ
  // grows to AAA. An empty letter starts the series at A.
  const std::vector<Case> cases = {{"", "A"}, {"A", "B"}, {"Z", "AA"}, {"AZ", "BA"}, {"ZZ", "AAA"}};
  for (const auto& c : cases) EXPECT_EQ(next_revision_letter(c.letter), c.next);
}

}  // namespace
}  // namespace mosk::records_test
