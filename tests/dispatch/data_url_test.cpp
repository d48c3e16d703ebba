// The one reader and writer of the data URLs commands take and give.
#include "dispatch/data_url.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "error/app_error.h"
#include "util/base64.h"

namespace mosk::testing {
namespace {

// `QUJD` is the base64 of `ABC`, and `QUJ` is the same text one character short. The cases show
// that `data:` and `;base64` must be in lower case, while the media type may use either case and
// carry parameters.
TEST(DataUrl, ReadsTheStrictFormInTheAssetWords) {
  struct Case {
    std::string url;
    std::string failure;  // empty: accepted
  };
  const Case cases[] = {
      {"data:image/png;base64,QUJD", ""},
      {"data:;base64,", ""},  // empty media type and payload are taken as they are
      {"data:Image/PNG;charset=x;base64,QUJD", ""},
      {"DATA:image/png;base64,QUJD", "invalid input: expected a data: URL"},
      {"data", "invalid input: expected a data: URL"},
      {"data:image/png,QUJD", "invalid input: expected a base64 data URL"},
      {"data:image/png;BASE64,QUJD", "invalid input: expected a base64 data URL"},
      {"data:image/png;base64,QUJ", "invalid input: invalid base64: " + base64_fault("QUJ")},
      {"data:image/png;base64,QU JD", "invalid input: invalid base64: " + base64_fault("QU JD")},
  };
  for (const auto& c : cases) {
    try {
      dispatch::data_url::read(c.url, dispatch::data_url::kAsset);
      // Reached only when reading succeeds, so a case that should have been refused fails here by
      // comparing its expected text with the empty one.
      EXPECT_EQ(c.failure, "") << c.url;
    } catch (const AppError& e) {
      EXPECT_EQ(e.message(), c.failure) << c.url;
    }
  }
  auto a = dispatch::data_url::read("data:Image/PNG;charset=x;base64,QUJD", dispatch::data_url::kAsset);
  EXPECT_EQ(a.media_type, "Image/PNG;charset=x");
  EXPECT_EQ(a.bytes, "ABC");
}

// A form with the 50 MB limit; a stored asset (a drawing file) has none.
TEST(DataUrl, TheLimitHoldsWithoutDecodingFirst) {
  // 50 * 1024 * 1024 bytes. This size leaves 2 bytes over after division by 3, so its base64 ends
  // in one `=`. One byte more fills that last group, and both texts have 69,905,068 characters of
  // base64. A size check made on the text therefore has to count the padding to tell them apart.
  const std::string at_limit(52'428'800, 'x');
  EXPECT_EQ(
      dispatch::data_url::read("data:image/png;base64," + base64_encode(at_limit), dispatch::data_url::kPngImport)
          .bytes.size(),
      at_limit.size());
  try {
    dispatch::data_url::read("data:image/png;base64," + base64_encode(at_limit + "x"),
                             dispatch::data_url::kPngImport);
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(), "invalid input: Image is too large (50.0 MB). Limit is 50 MB.");
  }
}

TEST(DataUrl, EachFormKeepsItsWordsAndMakeWritesOneUrl) {
  namespace data_url = dispatch::data_url;
  EXPECT_EQ(data_url::make("image/png", "ABC"), "data:image/png;base64,QUJD");
  EXPECT_EQ(data_url::make("", ""), "data:;base64,");
  auto d = data_url::read(data_url::make("Image/PNG", "ABC"), data_url::kPngImport);
  EXPECT_EQ(d.media_type, "Image/PNG");
  EXPECT_EQ(d.bytes, "ABC");
  // Returns the empty string when the URL is accepted, which matches none of the refusals expected
  // below.
  auto refusal = [](std::string_view url, const data_url::Texts& texts) -> std::string {
    try {
      data_url::read(url, texts);
    } catch (const AppError& e) {
      return e.message();
    }
    return "";
  };
  // This URL has the `data:` prefix but no base64 marker, and the next one lacks the prefix; the
  // same set of texts words the two faults differently.
  EXPECT_EQ(refusal("data:text/plain,hello", data_url::kFilledPdf), "invalid input: Expected a base64 PDF data URL.");
  EXPECT_EQ(refusal("image/png;base64,QUJD", data_url::kFilledPdf), "invalid input: Expected a PDF data URL.");
  EXPECT_EQ(refusal("data:image/png;base64,QUJ", data_url::kSlotFile),
            "invalid input: Invalid base64: " + base64_fault("QUJ"));
  EXPECT_EQ(refusal("image/png;base64,QUJD", data_url::kCorrespondenceFile),
            "invalid input: Only PDF or image files can be attached here.");
}

// Here a comma and a valid base64 payload are enough, and `;base64` is not required. The media
// type ends at the first `;`. Text that does not start with a lower-case `data:` gets
// `application/octet-stream`, while `data:,` keeps an empty type.
TEST(DataUrl, LenientReadingSplitsByItsOwnRules) {
  struct Case {
    std::string text;
    std::optional<std::pair<std::string, std::string>> parts;
  };
  const std::vector<Case> cases = {
      {"data:image/png;base64,iVBORw0KGgo=", std::pair{std::string("image/png"), std::string("\x89PNG\r\n\x1a\n")}},
      {"data:,QUJD", std::pair{std::string(), std::string("ABC")}},
      {"foo,QUJD", std::pair{std::string("application/octet-stream"), std::string("ABC")}},
      {"DATA:text/plain,QUJD", std::pair{std::string("application/octet-stream"), std::string("ABC")}},
      {"data:text/plain;charset=utf-8,QUJD", std::pair{std::string("text/plain"), std::string("ABC")}},
      {"data:image/png;base64", std::nullopt},
      {"data:text/plain,hello world", std::nullopt},
      {"data:text/plain;base64,QUJ", std::nullopt},
      {"data:text/plain;base64,QU JD", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = dispatch::data_url::read_lenient(c.text);
    // Stops the test on a mismatch, since the checks below read `c.parts` and it would be empty if
    // only the parse had succeeded.
    ASSERT_EQ(parsed.has_value(), c.parts.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(parsed->media_type, c.parts->first) << c.text;
      EXPECT_EQ(parsed->bytes, c.parts->second) << c.text;
    }
  }
}

}  // namespace
}  // namespace mosk::testing
