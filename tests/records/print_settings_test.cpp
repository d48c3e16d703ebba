// The print-settings record: canonical key order, the open part kept sorted,
// defaults of the two defaulted fields, margins in both forms.
#include <gtest/gtest.h>

#include "json/record.h"
#include "records/print_settings.h"

namespace mosk::records {
namespace records_print_settings_test {

// Returns message(), which carries no line and column, so the expected texts below stay the same
// wherever in the long input the error lies.
template <class T>
std::string read_error(std::string_view text) {
  try {
    json::read_text<T>(text);
  } catch (const json::ReadError& e) {
    return e.message();
  }
  return "(read)";
}

// Every named key but the last, `showPageNumbers`, in a scrambled order.
constexpr std::string_view kNamedScrambled =
    R"("footerText":"","showPageNumbers":true,"paperSize":"A4","headerText":"{{project}}",)"
    R"("margins":[15,20,15,20],"orientation":"portrait","fontFamily":"Inter","baseFontSize":10,)"
    R"("headingScale":1.4,"includeImages":true,"imageSize":"medium","includeCover":true,)"
    R"("includeProjectTotal":true,"includeRoomSubtotals":false,"includeDemandLines":true,)"
    R"("includeSourceUrls":false,"includeNotes":true)";

// The closing brace is left off so that a test can append the open keys, or just the brace, to the
// named ones.
constexpr std::string_view kCanonical =
    R"({"paperSize":"A4","orientation":"portrait","margins":{"top":15.0,"right":20.0,"bottom":15.0,"left":20.0},)"
    R"("fontFamily":"Inter","baseFontSize":10.0,"headingScale":1.4,"includeImages":true,"imageSize":"medium",)"
    R"("includeCover":true,"includeProjectTotal":true,"includeRoomSubtotals":false,"includeDemandLines":true,)"
    R"("includeSourceUrls":false,"includeNotes":true,"includeCustomFields":true,"showStatus":false,)"
    R"("headerText":"{{project}}","footerText":"","showPageNumbers":true)";

// The extra keys must bring their own leading comma, because the named part ends without one. They
// come last, so an extra key that repeats a named one is met second.
std::string with(std::string_view extra) {
  return "{" + std::string(kNamedScrambled) + std::string(extra) + "}";
}

TEST(PrintSettingsRecord, CanonicalOrderAndDefaults) {
  auto s = json::read_text<SpecPrintSettings>(with(""));
  EXPECT_TRUE(s.include_custom_fields);
  EXPECT_FALSE(s.show_status);
  // The margins were given as an array, in the order top, right, bottom, left; the canonical text
  // writes them as an object.
  EXPECT_EQ(s.margins, (PrintMargins{15, 20, 15, 20}));
  EXPECT_EQ(json::to_text(s), std::string(kCanonical) + "}");
  // The value reader has to give the same result as the text reader.
  EXPECT_EQ(json::to_text(json::from_value<SpecPrintSettings>(json::parse(with("")))), std::string(kCanonical) + "}");
}

TEST(PrintSettingsRecord, OpenPartIsKeptSortedAfterTheNamedKeys) {
  struct Case {
    std::string_view extra;
    std::string_view written;
  };
  // Open keys are sorted by bytes, so "Alpha" comes before "alpha", and a null value is kept. A
  // repeated open key takes its last value instead of being refused. The final case sets the two
  // defaulted fields; being named keys, they are written in their own places, and nothing but the
  // brace follows.
  const Case cases[] = {
      {R"(,"preset":"brief","coverNote":"For Ann")", R"(,"coverNote":"For Ann","preset":"brief"})"},
      {R"(,"zeta":null,"Alpha":{"b":[1,2.5]},"alpha":false)", R"(,"Alpha":{"b":[1,2.5]},"alpha":false,"zeta":null})"},
      {R"(,"preset":"brief","preset":"presentation")", R"(,"preset":"presentation"})"},
      {R"(,"includeCustomFields":false,"showStatus":true)", "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    auto s = json::read_text<SpecPrintSettings>(with(c.extra));
    std::string text = json::to_text(s);
    std::string named = std::string(kCanonical);
    // Only this case changes the named part, so the defaults in the expected text are swapped for
    // the values it sets.
    if (c.extra.find("showStatus") != std::string_view::npos) {
      named.replace(named.find(R"("includeCustomFields":true,"showStatus":false)"),
                    std::string_view(R"("includeCustomFields":true,"showStatus":false)").size(),
                    R"("includeCustomFields":false,"showStatus":true)");
    }
    EXPECT_EQ(text, named + std::string(c.written));
    // The same from a parsed value.
    EXPECT_EQ(json::to_text(json::from_value<SpecPrintSettings>(json::parse(with(c.extra)))), text);
  }
}

TEST(PrintSettingsRecord, Refusals) {
  std::string no_footer = with("");
  // Cuts the brace and the first key by length, which relies on `footerText` opening the named
  // text; the brace is then put back.
  no_footer.erase(0, std::string_view(R"({"footerText":"",)").size());
  no_footer.insert(0, "{");
  // A repeated named key is refused before its value is looked at: the second orientation is null,
  // yet the message speaks of the duplicate. The settings do not read from an array, unlike the
  // margins inside them.
  const std::pair<std::string, std::string_view> cases[] = {
      {no_footer, "missing field `footerText`"},
      {with(R"(,"paperSize":"A3")"), "duplicate field `paperSize`"},
      {with(R"(,"orientation":null)"), "duplicate field `orientation`"},
      {"[]", "invalid type: sequence, expected struct SpecPrintSettings"},
      {"\"A4\"", "invalid type: string \"A4\", expected struct SpecPrintSettings"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_error<SpecPrintSettings>(text), message);
  }
  std::string null_paper = with("");
  // The 16 is the length of "paperSize":"A4" with its quotes, so exactly that pair is replaced.
  null_paper.replace(null_paper.find(R"("paperSize":"A4")"), 16, R"("paperSize":null)");
  EXPECT_EQ(read_error<SpecPrintSettings>(null_paper), "invalid type: null, expected a string");

  EXPECT_EQ(read_error<PrintMargins>("[1,2,3]"), "invalid length 3, expected struct PrintMargins with 4 elements");
  // Here it is enough that a fifth value is refused; the wording is left open.
  EXPECT_NE(read_error<PrintMargins>("[1,2,3,4,5]"), "(read)");
  // Four different numbers in mixed key order would show any two sides being swapped, which the
  // symmetrical 15, 20, 15, 20 cannot.
  EXPECT_EQ(json::read_text<PrintMargins>(R"({"left":4,"top":1,"right":2,"bottom":3})"), (PrintMargins{1, 2, 3, 4}));
  EXPECT_THROW(json::from_value<SpecPrintSettings>(json::parse("[1]")), json::ReadError);
}

}  // namespace
}  // namespace mosk::records
