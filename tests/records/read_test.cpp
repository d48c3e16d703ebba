// Readers of the records: the forms each accepts, presence, spellings and
// the exact error texts, as one table per reading setting.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "records/account.h"
#include "records/arguments.h"
#include "records/document.h"
#include "records/events.h"
#include "records/price_scope.h"
#include "records/print_settings.h"
#include "records/ref_format.h"
#include "records/summary_request.h"
#include "records/clips.h"
#include "records/permits.h"
#include "records/schedule.h"
#include "records/templates.h"

namespace mosk::records {
namespace {

// "ok" when the text reads, else the reader's message with its position.
template <class T>
std::string from_text(std::string_view text) {
  try {
    // The record that comes back is dropped, since a table row asks only whether the read throws.
    // What the fields hold is checked by the value tests further down.
    json::read_text<T>(text);
    return "ok";
  } catch (const json::ReadError& e) {
    return e.what();
  }
}

// The same from a parsed value (a command argument or a backend reply).
template <class T>
std::string from_value(std::string_view text) {
  try {
    // Parsing first changes what the reader can report. Positions are gone, a repeated key has
    // already collapsed to its last value, and members arrive in byte order of their keys. So
    // `color` is refused before `width_mm` although the text gives `width_mm` first, and a
    // repeated `productId` gives "ok" here while `from_text` reports a duplicate.
    json::from_value<T>(json::parse(text));
    return "ok";
  } catch (const json::ReadError& e) {
    return e.what();
  }
}

// 25 nulls, the three JSON texts, two nulls: the smallest whole ClipMetadata array.
std::string clip_metadata_array(size_t n = 30) {
  // With n = 30, indexes 0 to 24 are null, 25 to 27 hold the texts, and 28 and 29 are null again.
  // Passing 29 drops the last null and 31 adds one; the texts stay in place both times, so the
  // length is the only fault the reader can find.
  std::string s = "[";
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ",";
    // The quotes are part of the element: these fields are strings that hold JSON, and a bare []
    // at index 25 would be refused as a sequence where a string is expected. The texts equal the
    // defaults of `ClipMetadata`, which lets `ClipMetadataValues` compare this array with an empty
    // record.
    s += i == 25 ? "\"[]\"" : i == 26 ? "\"{}\"" : i == 27 ? "\"[]\"" : "null";
  }
  return s + "]";
}
// Members without the surrounding braces, so that a case can put "{" in front and append further
// members with a leading comma. These are the keys a `ClipMetadata` object can't leave out;
// without them a case about another field would stop at a missing one.
const std::string kJsonTexts = R"("certifications_json":"[]","ai_tags_json":"{}","ai_filled_fields":"[]")";

// A listing of one clip whose `tags` nest `levels` arrays: with the listing
// and the clip object, levels + 2 in all.
std::string nested_tags(size_t levels) {
  // The limit is 127 open arrays and objects. nested_tags(125) reaches exactly 127 and reads;
  // nested_tags(126) reaches 128 and is refused at the last opening bracket. The text before the
  // nested brackets is 18 characters long, so that bracket stands at column 18 + 126 = 144.
  return R"([{"id":"a","tags":)" + std::string(levels, '[') + std::string(levels, ']') + "}]";
}

// One row of the table. The read is stored as a call and not as a result, so rows of different
// record types and of both reading forms fit in one array, and nothing is read until the loop at
// the end of the test.
struct ReadCase {
  // Printed when the row fails. The loop gives no other hint of which row it was, so keep these
  // labels distinct.
  const char* what;
  std::function<std::string()> read;
  // Either "ok" or the full message, compared character for character, with the position if the
  // row uses `from_text` and without it if the row uses `from_value`.
  std::string expected;
};

// The rows fix the order in which faults are found as well as their wording. A wrong type is
// reported when its member is reached, a missing field only once the object has ended:
// {"sku":true} complains about the boolean, not about the absent `certifications_json`. Number
// rows sit just outside the range: 4294967296 is one above the largest u32, 9223372036854775808
// one above the largest i64. A fraction is refused for whole-number fields even when it is 3.0.
TEST(RecordReaders, Table) {
  // One element more than the 42 fields of `CloudClip`: "c" for the id and 42 nulls. The reader
  // takes 42 elements and stops at the first character of the next one. The opening `["c"` takes 4
  // characters and each `,null` takes 5, so 41 nulls end at column 209, the comma is 210 and the
  // refused element starts at 211.
  std::string forty_three = "[\"c\"";
  // Starts at 1 because "c" is already element 0.
  for (int i = 1; i < 43; ++i) forty_three += ",null";
  forty_three += "]";
  // A value under a key that `ClipPayload` does not know is kept, and its nesting counts towards
  // the same limit as the rest: the object and 126 arrays make 127 levels, which still reads.
  std::string deep_kept_ok = "{\"x\":" + std::string(126, '[') + std::string(126, ']') + "}";
  // One array more makes 128 levels. The refused bracket is the last opening one, at column 5 +
  // 127 = 132, where 5 is the length of the text before the arrays.
  std::string deep_kept_bad = "{\"x\":" + std::string(127, '[') + std::string(127, ']') + "}";

  // The closures that take the long strings above hold references to them, so those strings must
  // outlive the loop below. When editing an input, recount its column: a missing field is reported
  // at the closing brace, a duplicate at the closing quote of the repeated key, under the field's
  // main name even if another spelling was used. The number in "invalid length" need not be the
  // array's size: a `DocumentRevision` of two elements is reported as 3, since its third,
  // `change`, may be left out but its fourth may not.
  const ReadCase cases[] = {
      // Cloud clips: only `id` is required, second spellings, kept values.
      {"clip id only", [] { return from_text<CloudClip>(R"({"id":"c1"})"); }, "ok"},
      {"clip without id", [] { return from_text<CloudClip>(R"({"name":"n","url":"u","tags":[]})"); },
       "missing field `id` at line 1 column 32"},
      {"clip id null", [] { return from_text<CloudClip>(R"({"id":null})"); },
       "invalid type: null, expected a string at line 1 column 10"},
      {"clip url twice spelt", [] { return from_text<CloudClip>(R"({"id":"c","url":"a","sourceUrl":"b"})"); },
       "duplicate field `url` at line 1 column 31"},
      {"clip url after source_url",
       [] { return from_text<CloudClip>(R"({"id":"c","source_url":"a","url":"b"})"); },
       "duplicate field `url` at line 1 column 32"},
      {"clip name twice, first null", [] { return from_text<CloudClip>(R"({"id":"c","name":null,"name":"x"})"); },
       "duplicate field `name` at line 1 column 28"},
      {"clip width_mm and widthMm",
       [] { return from_text<CloudClip>(R"({"id":"c","widthMm":1,"width_mm":2})"); },
       "duplicate field `widthMm` at line 1 column 32"},
      {"clip unknown key twice", [] { return from_text<CloudClip>(R"({"id":"c","x":1,"x":{"y":[]}})"); }, "ok"},
      {"clip images string", [] { return from_text<CloudClip>(R"({"id":"c","images":"a.jpg"})"); },
       "invalid type: string \"a.jpg\", expected a sequence at line 1 column 26"},
      {"clip images number element", [] { return from_text<CloudClip>(R"({"id":"c","images":["a",2]})"); },
       "invalid type: integer `2`, expected a string at line 1 column 25"},
      {"clip images_found negative", [] { return from_text<CloudClip>(R"({"id":"c","images_found":-1})"); },
       "invalid value: integer `-1`, expected u32 at line 1 column 27"},
      {"clip images_found too large",
       [] { return from_text<CloudClip>(R"({"id":"c","imagesFound":4294967296})"); },
       "invalid value: integer `4294967296`, expected u32 at line 1 column 34"},
      {"clip images_found 3.0", [] { return from_text<CloudClip>(R"({"id":"c","images_found":3.0})"); },
       "invalid type: floating point `3.0`, expected u32 at line 1 column 28"},
      {"clip image_picked text", [] { return from_text<CloudClip>(R"({"id":"c","image_picked":"true"})"); },
       "invalid type: string \"true\", expected a boolean at line 1 column 31"},
      {"clip array of one", [] { return from_text<CloudClip>(R"(["c1"])"); }, "ok"},
      {"clip empty array", [] { return from_text<CloudClip>("[]"); },
       "invalid length 0, expected struct CloudClip with 42 elements at line 1 column 2"},
      {"clip array of 43", [&] { return from_text<CloudClip>(forty_three); },
       "trailing characters at line 1 column 211"},
      {"clip as text", [] { return from_text<CloudClip>(R"("c1")"); },
       "invalid type: string \"c1\", expected struct CloudClip at line 1 column 4"},
      {"listing with a tag list 127 deep", [] { return from_text<std::vector<CloudClip>>(nested_tags(125)); }, "ok"},
      {"listing with a tag list 128 deep", [] { return from_text<std::vector<CloudClip>>(nested_tags(126)); },
       "recursion limit exceeded at line 1 column 144"},
      {"clip listing, one faulty",
       [] { return from_text<std::vector<CloudClip>>(R"([{"id":"a"},{"name":"b"}])"); },
       "missing field `id` at line 1 column 24"},

      // Clip metadata, a command argument: parsed first, members by key order.
      {"metadata empty object", [] { return from_value<ClipMetadata>("{}"); },
       "missing field `certifications_json`"},
      {"metadata only JSON texts", [&] { return from_value<ClipMetadata>("{" + kJsonTexts + "}"); }, "ok"},
      {"metadata width as text",
       [&] { return from_value<ClipMetadata>("{" + kJsonTexts + R"(,"width_mm":"1200"})"); },
       "invalid type: string \"1200\", expected f64"},
      {"metadata sku as number", [&] { return from_value<ClipMetadata>("{" + kJsonTexts + R"(,"sku":12345})"); },
       "invalid type: integer `12345`, expected a string"},
      {"metadata certifications null",
       [] { return from_value<ClipMetadata>(R"({"certifications_json":null,"ai_tags_json":"{}","ai_filled_fields":"[]"})"); },
       "invalid type: null, expected a string"},
      {"metadata certifications array",
       [] { return from_value<ClipMetadata>(R"({"certifications_json":[],"ai_tags_json":"{}","ai_filled_fields":"[]"})"); },
       "invalid type: sequence, expected a string"},
      {"metadata certifications not JSON",
       [] { return from_value<ClipMetadata>(R"({"certifications_json":"[oops","ai_tags_json":"{}","ai_filled_fields":"[]"})"); },
       "ok"},
      {"metadata first faulty key by bytes",
       [&] { return from_value<ClipMetadata>("{" + kJsonTexts + R"(,"width_mm":"w","color":1})"); },
       "invalid type: integer `1`, expected a string"},
      {"metadata faulty before missing", [] { return from_value<ClipMetadata>(R"({"sku":true})"); },
       "invalid type: boolean `true`, expected a string"},
      {"metadata 30 elements", [] { return from_value<ClipMetadata>(clip_metadata_array()); }, "ok"},
      {"metadata 29 elements", [] { return from_value<ClipMetadata>(clip_metadata_array(29)); },
       "invalid length 29, expected struct ClipMetadata with 30 elements"},
      {"metadata empty array", [] { return from_value<ClipMetadata>("[]"); },
       "invalid length 0, expected struct ClipMetadata with 30 elements"},
      {"metadata 31 elements", [] { return from_value<ClipMetadata>(clip_metadata_array(31)); },
       "invalid length 31, expected fewer elements in array"},
      {"metadata null", [] { return from_value<ClipMetadata>("null"); },
       "invalid type: null, expected struct ClipMetadata"},

      // The loopback capture body: object form only, syntax errors with position.
      {"payload empty", [] { return from_text<ClipPayload>(""); }, "EOF while parsing a value at line 1 column 0"},
      {"payload blank", [] { return from_text<ClipPayload>(" \n "); },
       "EOF while parsing a value at line 2 column 1"},
      {"payload array", [] { return from_text<ClipPayload>(R"(["n"])"); },
       "invalid type: sequence, expected struct ClipPayload at line 1 column 0"},
      {"payload name twice", [] { return from_text<ClipPayload>(R"({"name":"a","name":"b"})"); },
       "duplicate field `name` at line 1 column 18"},
      {"payload url number", [] { return from_text<ClipPayload>(R"({"price":5,"url":5})"); },
       "invalid type: integer `5`, expected a string at line 1 column 18"},
      {"payload two objects", [] { return from_text<ClipPayload>("{} {}"); },
       "trailing characters at line 1 column 4"},
      {"payload kept value 127 deep", [&] { return from_text<ClipPayload>(deep_kept_ok); }, "ok"},
      {"payload kept value 128 deep", [&] { return from_text<ClipPayload>(deep_kept_bad); },
       "recursion limit exceeded at line 1 column 132"},
      {"payload missing colon", [] { return from_text<ClipPayload>(R"({"name" "a"})"); },
       "expected `:` at line 1 column 9"},

      // Tokens, paired browsers, summaries.
      {"token without both", [] { return from_text<IssuedToken>(R"({"created":"x"})"); },
       "missing field `id` at line 1 column 15"},
      {"token without token", [] { return from_text<IssuedToken>(R"({"id":"t"})"); },
       "missing field `token` at line 1 column 10"},
      {"token null", [] { return from_text<IssuedToken>(R"({"id":"t","token":null})"); },
       "invalid type: null, expected a string at line 1 column 22"},
      {"browser both spellings",
       [] { return from_text<PairedBrowser>(R"({"id":"b","label":"l","createdAt":"x","created_at":"y"})"); },
       "duplicate field `createdAt` at line 1 column 50"},
      {"browser without label", [] { return from_text<PairedBrowser>(R"({"id":"b","created_at":"x"})"); },
       "missing field `label` at line 1 column 27"},
      {"browser array of three", [] { return from_text<PairedBrowser>(R"(["b","l","x"])"); }, "ok"},
      {"browser array of five", [] { return from_text<PairedBrowser>(R"(["b","l","x",null,1])"); },
       "trailing characters at line 1 column 19"},
      {"summary empty object", [] { return from_text<SummarizeResponse>("{}"); },
       "missing field `summary` at line 1 column 2"},
      {"summary empty array", [] { return from_text<SummarizeResponse>("[]"); },
       "invalid length 0, expected struct SummarizeResponse with 1 element at line 1 column 2"},

      // The account profile, from the backend (parsed) and the keychain (text).
      {"profile without email", [] { return from_value<UserProfile>(R"({"user_id":"u","plan":"pro"})"); },
       "missing field `email`"},
      {"profile without both", [] { return from_value<UserProfile>(R"({"name":"n"})"); },
       "missing field `user_id`"},
      {"profile id number", [] { return from_text<UserProfile>(R"({"user_id":7,"email":"e"})"); },
       "invalid type: integer `7`, expected a string at line 1 column 12"},
      {"profile email twice", [] { return from_text<UserProfile>(R"({"email":"a","user_id":"u","email":"b"})"); },
       "duplicate field `email` at line 1 column 34"},
      {"profile array of two", [] { return from_value<UserProfile>(R"(["u","e"])"); },
       "invalid length 2, expected struct UserProfile with 4 elements"},
      {"profile array of three", [] { return from_text<UserProfile>(R"(["u","e",null])"); }, "ok"},
      {"profile array of five", [] { return from_value<UserProfile>(R"(["u","e",null,null,1])"); },
       "invalid length 5, expected fewer elements in array"},
      {"profile number", [] { return from_value<UserProfile>("5"); },
       "invalid type: integer `5`, expected struct UserProfile"},

      // Command arguments and stored records.
      {"selection array of two", [] { return from_value<LibrarySelection>(R"(["p","Chair"])"); }, "ok"},
      {"selection array of one", [] { return from_value<LibrarySelection>(R"(["p"])"); },
       "invalid length 1, expected struct LibrarySelection with 2 elements"},
      {"selection array of three, parsed", [] { return from_value<LibrarySelection>(R"(["p","n","x"])"); },
       "invalid length 3, expected fewer elements in array"},
      {"selection array of three, text", [] { return from_text<LibrarySelection>(R"(["p","n","x"])"); },
       "trailing characters at line 1 column 10"},
      {"selection key twice, text",
       [] { return from_text<LibrarySelection>(R"({"z":1,"productId":"a","productName":"n","productId":"b"})"); },
       "duplicate field `productId` at line 1 column 52"},
      {"selection key twice, parsed",
       [] { return from_value<LibrarySelection>(R"({"z":1,"productId":"a","productName":"n","productId":"b"})"); },
       "ok"},
      {"selection key in other case", [] { return from_value<LibrarySelection>(R"({"productid":"a","productName":"n"})"); },
       "missing field `productId`"},
      {"page index above i64", [] { return from_value<PdfTextPageInput>(R"([9223372036854775808,"t"])"); },
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"page index with fraction", [] { return from_value<PdfTextPageInput>(R"([1.5,"t"])"); },
       "invalid type: floating point `1.5`, expected i64"},
      {"export file array", [] { return from_value<ExportFile>(R"(["a.pdf","AAAA"])"); }, "ok"},
      {"chosen alternative array of six", [] { return from_value<ChosenAlternative>(R"(["n",null,null,null,null,null])"); },
       "invalid length 6, expected struct ChosenAlternative with 7 elements"},
      {"chosen alternative object, name only", [] { return from_value<ChosenAlternative>(R"({"name":"n"})"); }, "ok"},
      {"document empty array", [] { return from_value<ProjectDocument>("[]"); }, "ok"},
      {"document short array", [] { return from_value<ProjectDocument>(R"(["Street 1","P-1"])"); }, "ok"},
      {"revision of two", [] { return from_value<DocumentRevision>(R"(["A","2024-01-01"])"); },
       "invalid length 3, expected struct DocumentRevision with 4 elements"},
      {"revision of three", [] { return from_value<DocumentRevision>(R"(["A","2024-01-01","c"])"); },
       "invalid length 3, expected struct DocumentRevision with 4 elements"},
      {"margins with a text", [] { return from_value<PrintMargins>(R"([10,"12",10,12])"); },
       "invalid type: string \"12\", expected f64"},
      {"ref format unknown position", [] { return from_value<RefFormat>(R"([true,"left","-",3])"); },
       "unknown variant `left`, expected `before` or `after`"},
      {"ref format 300 digits", [] { return from_value<RefFormat>(R"([true,"after","-",300])"); },
       "invalid value: integer `300`, expected u8"},
      {"price scope", [] { return from_value<PriceEditScope>(R"("ThisProject")"); },
       "unknown variant `ThisProject`, expected `thisProject` or `everywhere`"},
      {"template product not a record",
       [] { return from_value<Template>(R"(["t","n","d",[5],false])"); },
       "invalid type: integer `5`, expected struct TemplateProduct"},
      {"template products not a list", [] { return from_value<Template>(R"(["t","n","d","x",false])"); },
       "invalid type: string \"x\", expected a sequence"},
      {"document template array", [] { return from_value<DocumentTemplate>(R"(["t","n","d","1.","{}",false])"); },
       "ok"},
      {"template slot short array, attachment as array",
       [] { return from_value<ByggesakTemplateSection>(R"(["S",1,[["T","required",null,null,2,"form",["h","f.pdf","application/pdf"]]]])"); },
       "ok"},
      {"template slot without source_url", [] { return from_value<ByggesakTemplateSlot>(R"(["T","required",null])"); },
       "invalid length 3, expected struct ByggesakTemplateSlot with 8 elements"},
      {"template slot unknown key", [] { return from_text<ByggesakTemplateSlot>(R"({"title":"T","applicability":"a","position":1,"slot_id":"x"})"); },
       "ok"},
      {"budget list not a list", [] { return from_value<std::vector<TemplateProduct>>(R"({"name":"n"})"); },
       "invalid type: map, expected a sequence"},

      // Enumeration names of stored due tasks.
      {"due reason", [] { return from_text<DueReason>(R"("due_soon")"); }, "ok"},
      {"due reason capitalised", [] { return from_text<DueReason>(R"("Overdue")"); },
       "unknown variant `Overdue`, expected one of `overdue`, `due_soon`, `high_priority_only` at line 1 column 9"},
      {"due reason single member", [] { return from_text<DueReason>(R"({"overdue":null})"); }, "ok"},
      {"due reason member not null", [] { return from_text<DueReason>(R"({"overdue":1})"); },
       "invalid type: integer `1`, expected unit at line 1 column 12"},
      {"due reason number", [] { return from_text<DueReason>("3"); }, "expected value at line 1 column 1"},
      {"due task reason unknown",
       [] { return from_text<DueOrUrgentTask>(R"({"id":"t","list_id":"l","title":"T","due_date":null,"priority":null,"reason":"soon"})"); },
       "unknown variant `soon`, expected one of `overdue`, `due_soon`, `high_priority_only` at line 1 column 83"},
      {"rollup wrong type", [] { return from_text<ByggesakRollup>(R"({"next_deadline":null,"paused_count":"1"})"); },
       "invalid type: string \"1\", expected i64 at line 1 column 40"},
  };
  // The reads happen here. EXPECT_EQ lets the loop go on after a mismatch, so one run lists each
  // differing row. Only `ReadError` is turned into text by the helpers; another exception type
  // would leave the loop and hide the rows after it.
  for (const auto& c : cases) EXPECT_EQ(c.read(), c.expected) << c.what;
}

// Checks where values end up, which the table's "ok" rows leave open: spellings that share a
// field, fields kept as raw JSON, and the difference between an empty list and none.
TEST(RecordReaders, CloudClipValues) {
  // `createdAt` and `dims_raw` are accepted but must leave no trace: the result has to equal a
  // clip with nothing but its id set.
  CloudClip only = json::read_text<CloudClip>(R"({"id":"c1","createdAt":"2026-01-01","dims_raw":"x"})");
  CloudClip expected;
  expected.id = "c1";
  EXPECT_EQ(only, expected);
  // The array form fills fields by position, starting with `id`. The 41 elements that are left out
  // count as absent, so the result matches the object form.
  EXPECT_EQ(json::read_text<CloudClip>(R"(["c1"])"), only);

  // One spelling at a time, because two of them in the same object are a duplicate `url`, as the
  // table shows.
  for (const char* key : {"url", "sourceUrl", "source_url"})
    EXPECT_EQ(json::read_text<CloudClip>(std::string(R"({"id":"c",")") + key + R"(":"u"})").url, "u") << key;

  // `price`, `widthMm` and `height_mm` come in with different JSON types on purpose. These fields
  // keep the value as it was sent, so a text stays a text and is not turned into a number.
  CloudClip c = json::read_text<CloudClip>(
      R"({"id":"c","color":"red","colour":"blue","price":1299,"widthMm":"1200","height_mm":1299.5,)"
      R"("certifications":{"a":[1]},"images":[],"images_found":16,"imagePicked":false,"tags":null})");
  // Unlike the spellings of `url`, `color` and `colour` are two separate fields. Giving both is no
  // duplicate, and neither overwrites the other.
  EXPECT_EQ(c.color, "red");
  EXPECT_EQ(c.colour, "blue");
  // ASSERT, not EXPECT: the next line dereferences `price`, so the test must stop here if it is
  // empty. A whole number has to stay an integer and not become a floating point value.
  ASSERT_TRUE(c.price && c.price->is_number_unsigned());
  EXPECT_EQ(c.price->get<uint64_t>(), 1299u);
  EXPECT_EQ(c.width_mm, Json("1200"));
  EXPECT_EQ(c.height_mm, Json(1299.5));
  EXPECT_EQ(c.certifications, json::parse(R"({"a":[1]})"));
  // An empty list that was sent is present and empty, whereas `tags` sent as null further down
  // counts as absent. Code that only tests for presence will see the two differently.
  ASSERT_TRUE(c.images);
  EXPECT_TRUE(c.images->empty());
  EXPECT_EQ(c.images_found, 16u);
  EXPECT_EQ(c.image_picked, false);
  EXPECT_FALSE(c.tags);
  EXPECT_FALSE(c.created_at);

  // The elements of one listing may mix both forms. In the array form the second position is
  // `name`, which is how the second clip gets "B".
  std::vector<CloudClip> listing = read_cloud_clips(R"([{"id":"a"}, ["b", "B"]])");
  // Stops the test before listing[1] is reached in a shorter list.
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[1].name, "B");
}

// The order of choice for the pin image: a non-empty `image_url` wins, and an empty one gives way
// to the first entry of `images`. Only that first entry is looked at: with "" in front of "h.jpg"
// the result is no image, not "h.jpg". An empty list gives none as well.
TEST(RecordReaders, PinImageOfACloudClip) {
  struct Case {
    std::optional<std::string> image_url;
    std::optional<std::vector<std::string>> images;
    std::optional<std::string> expected;
  } cases[] = {
      {"i.jpg", std::vector<std::string>{"g.jpg"}, "i.jpg"},
      {"", std::vector<std::string>{"g.jpg", "h.jpg"}, "g.jpg"},
      {std::nullopt, std::vector<std::string>{"", "h.jpg"}, std::nullopt},
      {"", std::vector<std::string>{}, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& k : cases) {
    CloudClip c;
    c.id = "c";
    c.image_url = k.image_url;
    c.images = k.images;
    EXPECT_EQ(c.pin_image_url(), k.expected);
  }
}

TEST(RecordReaders, ClipMetadataValues) {
  // `widthMm` is no second spelling here, unlike in `CloudClip`: it is an unknown key, so its 5
  // must not replace the 1200 from `width_mm`. Whole numbers are accepted for these fields and
  // become floating point, and a null `sku` reads as absent.
  ClipMetadata m =
      json::from_value<ClipMetadata>(json::parse("{" + kJsonTexts + R"(,"width_mm":1200,"height_mm":-3,"widthMm":5,"sku":null})"));
  EXPECT_EQ(m.width_mm, 1200.0);
  EXPECT_EQ(m.height_mm, -3.0);
  EXPECT_FALSE(m.sku);
  // Starts from the defaults and sets just the two sizes, so the comparison also proves that the
  // texts in `kJsonTexts` are what a fresh record holds.
  ClipMetadata expected;
  expected.width_mm = 1200.0;
  expected.height_mm = -3.0;
  EXPECT_EQ(m, expected);
  EXPECT_EQ(json::from_value<ClipMetadata>(json::parse(clip_metadata_array())), ClipMetadata{});

  // Written and read back: the same record, a number that is not finite as none.
  ClipMetadata full;
  full.sku = "A-1";
  // The quotes here and the line break in `clip_note` must be escaped on writing, or the text
  // could not be parsed again.
  full.supplier = "Sup \"q\"";
  full.width_mm = 0.5;
  // JSON has no notation for NaN. The writer puts a null in its place, which reads back as an
  // empty field.
  full.depth_mm = NAN;
  full.clip_note = "n\n";
  full.certifications_json = "[\"FSC\"]";
  // The content of these text fields is not checked as JSON, neither on writing nor on reading, so
  // this must come back unchanged.
  full.ai_tags_json = "not json";
  full.cloud_clip_id = "c";
  ClipMetadata back = json::from_value<ClipMetadata>(json::parse(json::to_text(full)));
  // Done after writing and before comparing: `back` has no depth, and a NaN left in `full` would
  // make the records differ, since NaN is not equal even to itself.
  full.depth_mm.reset();
  EXPECT_EQ(back, full);
}

TEST(RecordReaders, ClipPayloadKeepsWhatItDoesNotKnow) {
  // `price` is unknown to the record and may therefore appear twice, while a second `name` would
  // be refused.
  ClipPayload p = json::read_text<ClipPayload>(
      R"({"price":10,"name":"Lamp","url":"https://x","currency":"NOK","price":{"v":[1,2]}})");
  EXPECT_EQ(p.name, "Lamp");
  EXPECT_EQ(p.url, "https://x");
  // The later `price` has replaced the 10, and `currency` is written first although the text began
  // with `price`.
  EXPECT_EQ(json::write_json(p.extra), R"({"currency":"NOK","price":{"v":[1,2]}})");

  EXPECT_EQ(json::read_text<ClipPayload>("{}"), ClipPayload{});
  // Both spellings may be present together, since they are not treated as one field. `image_url`
  // takes precedence once it is given, even as an empty text.
  ClipPayload both = json::read_text<ClipPayload>(R"({"imageUrl":"b","image_url":""})");
  EXPECT_EQ(both.image_address(), "");
  // A null `image_url` counts as not given, so the address falls back to `imageUrl`.
  ClipPayload camel = json::read_text<ClipPayload>(R"({"imageUrl":"b","image_url":null})");
  EXPECT_EQ(camel.image_address(), "b");
}

TEST(RecordReaders, ProfileAndPairedBrowserWrittenBack) {
  UserProfile u = json::from_value<UserProfile>(
      json::parse(R"({"user_id":"u1","email":"a@b.no","name":null,"plan":"pro"})"));
  // `plan` is not part of the record and disappears on writing. `display_name` was not sent, yet
  // it is written as null, so the written text has the same keys whatever came in.
  EXPECT_EQ(json::to_text(u), R"({"user_id":"u1","email":"a@b.no","name":null,"display_name":null})");
  EXPECT_EQ(json::read_text<UserProfile>(json::to_text(u)), u);

  // Rows are read with `created_at` and written with `createdAt`. The reader takes either spelling
  // but not both in one object, so the written form can be read again. The unknown `revoked` is
  // dropped.
  std::vector<PairedBrowser> rows = json::read_text<std::vector<PairedBrowser>>(
      R"([{"id":"1","label":"Firefox","created_at":"t1","last_used_at":"t2"},)"
      R"({"id":"2","label":"Chrome","created_at":"t3","last_used_at":null,"revoked":false}])");
  EXPECT_EQ(json::to_text(rows),
            R"([{"id":"1","label":"Firefox","createdAt":"t1","lastUsedAt":"t2"},)"
            R"({"id":"2","label":"Chrome","createdAt":"t3","lastUsedAt":null}])");
  EXPECT_EQ(json::to_text(std::vector<PairedBrowser>{}), "[]");

  IssuedToken t = json::read_text<IssuedToken>(R"({"id":"i","token":"s3cret","created_at":"x"})");
  // The parentheses around the record are needed: the preprocessor does not treat braces as
  // grouping, so the comma inside them would split the macro's arguments.
  EXPECT_EQ(t, (IssuedToken{"i", "s3cret"}));
  EXPECT_EQ(json::read_text<SummarizeResponse>(R"({"model":"m","summary":"Short."})").summary, "Short.");
}

// Covers what a command argument becomes when parts of it are left out, and the values at the edge
// of what is accepted.
TEST(RecordReaders, ArgumentDefaults) {
  EXPECT_EQ(json::from_value<ProjectDocument>(json::parse("{}")), ProjectDocument{});
  // Pins the default itself. The comparison above would still pass if the default status changed,
  // because both of its sides would change together.
  EXPECT_EQ(ProjectDocument{}.status, "for_approval");
  // Two elements fill the first two fields, and the rest keep their defaults instead of becoming
  // empty.
  ProjectDocument d = json::from_value<ProjectDocument>(json::parse(R"(["Street 1","P-1"])"));
  EXPECT_EQ(d.project_no, "P-1");
  EXPECT_EQ(d.status, "for_approval");
  EXPECT_EQ(json::from_value<DocumentRevision>(json::parse(R"({"letter":"A","date":"d","status":"s"})")).change, "");

  // `productId` comes twice, and the parsed value keeps the last, so "b" wins.
  EXPECT_EQ(json::from_value<LibrarySelection>(json::parse(R"({"productId":"a","productName":"n","productId":"b"})")),
            (LibrarySelection{"b", "n"}));
  // 255 is the largest u8 and still reads; the table has 300 as the refused counterpart.
  EXPECT_EQ(json::from_value<RefFormat>(json::parse(R"([true,"after","-",255])")),
            (RefFormat{true, RefPosition::After, "-", 255}));
  EXPECT_EQ(json::from_value<PriceEditScope>(json::parse(R"("everywhere")")), PriceEditScope::Everywhere);
  // The log name is capitalised and is not the stored name: the reader takes `thisProject` and
  // refuses "ThisProject".
  EXPECT_EQ(log_name(PriceEditScope::ThisProject), "ThisProject");

  // Arrays inside arrays: the section, its one slot and the slot's attachment are all given by
  // position. The slot has 7 of its 8 elements and the section ends after its slots, so what is
  // left out must come back empty.
  ByggesakTemplateSection s = json::from_value<ByggesakTemplateSection>(
      json::parse(R"(["S",1,[["T","required",null,null,2,"form",["h","f.pdf","application/pdf"]]]])"));
  // Must hold before slots[0] is used below.
  ASSERT_EQ(s.slots.size(), 1u);
  EXPECT_EQ(s.slots[0].attachment, (ByggesakTemplateAttachment{"h", "f.pdf", "application/pdf"}));
  EXPECT_FALSE(s.slots[0].notes);
  EXPECT_FALSE(s.summary);
}

}  // namespace
}  // namespace mosk::records
