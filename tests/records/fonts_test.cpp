/*
 * Checks the font and loopback records by running their JSON readers, writers and helper functions
 * on small inputs and comparing exact results. The table tests pair a reading function with an
 * input and the expected text, which is either the record written back or an error message with
 * its line and column. Other tests follow a font manifest as it is loaded or rebuilt from shipped
 * files and a catalogue, has its file sources filled in and takes in downloads. The loopback tests
 * cover two request bodies and the clean-up of a pairing label. Each test builds its own records,
 * so their order does not matter.
 */
#include <gtest/gtest.h>

#include "read_cases.h"
#include "records/fonts.h"
#include "records/loopback.h"

namespace mosk::records_test {
namespace records_fonts_test {

using namespace mosk::records;

// Nine positional values with the closing bracket left off, so that a case can end the array at
// once or append more values first. Nine is the shortest length that reads: the table refuses an
// array of eight.
const char* const kEntry9 = R"(["Sample Serif","sample-serif","serif",["latin"],true,[["wght",100,900,400]],"OFL","1.0","https://x/f/SampleSerif[wght].ttf")";

// Names match by exact case: `isvariable` leaves `isVariable` missing, and `Downloaded` is an
// unknown variant. Integer fields refuse 1.5, and even 1.0, as well as negative numbers. The axis
// maximum 1e39 is beyond the range of a 32-bit float and is written back as null, while 0.1 keeps
// its short form.
TEST(FontRecords, ReadAndWriteBack) {
  // An array may stop early only where the record allows it. A catalogue entry reads with 9 or 11
  // of its 12 values and a file with 3 of 4, but a manifest entry of 4 values is refused although
  // its fifth may be null. The length error points at the closing bracket, column 39 for the
  // eight-value entry. A repeated record field is refused even when its first value was null,
  // whereas a repeated font key in the manifest map takes the later entry, so A2 replaces A.
  const std::vector<ReadCase> cases = {
      {via_text<FontCatalogEntry>, std::string(kEntry9) + "]",
       R"({"family":"Sample Serif","id":"sample-serif","category":"serif","subsets":["latin"],"isVariable":true,)"
       R"("axes":[{"tag":"wght","min":100.0,"max":900.0,"default":400.0}],"license":"OFL","version":"1.0",)"
       R"("downloadUrl":"https://x/f/SampleSerif[wght].ttf"})"},
      {via_text<FontCatalogEntry>, std::string(kEntry9) + R"(,null,"https://x/i.ttf"])",
       R"({"family":"Sample Serif","id":"sample-serif","category":"serif","subsets":["latin"],"isVariable":true,)"
       R"("axes":[{"tag":"wght","min":100.0,"max":900.0,"default":400.0}],"license":"OFL","version":"1.0",)"
       R"("downloadUrl":"https://x/f/SampleSerif[wght].ttf","italicUrl":"https://x/i.ttf"})"},
      {via_text<FontCatalogEntry>, R"(["F","f","serif",[],false,[],"OFL","1"])",
       "invalid length 8, expected struct FontCatalogEntry with 12 elements at line 1 column 39"},
      {via_text<FontCatalogEntry>,
       R"({"family":"F","id":"f","category":"x","subsets":[],"isvariable":true,"axes":[],"license":"","version":"","downloadUrl":""})",
       "missing field `isVariable` at line 1 column 122"},
      {via_text<FontCatalogEntry>, R"({"boldUrl":null,"boldUrl":"b"})", "duplicate field `boldUrl` at line 1 column 25"},
      {via_text<FontAxis>, R"({"tag":"wght","min":0.1,"max":1e39,"default":400})",
       R"({"tag":"wght","min":0.1,"max":null,"default":400.0})"},
      {via_text<FontAxis>, R"(["wght",1,2])", "invalid length 3, expected struct FontAxis with 4 elements at line 1 column 12"},
      {via_text<FontManifest>, R"({"schemaVersion":7,"fonts":{"b":{"family":"B","source":{"downloaded":null},"files":[["b.ttf","400","normal"]],"version":"v1","downloadedAt":null}}})",
       R"({"schemaVersion":7,"fonts":{"b":{"family":"B","source":"downloaded","files":[{"filename":"b.ttf","weight":"400","style":"normal"}],"version":"v1"}}})"},
      {via_text<FontManifest>, R"({"schemaVersion":-1,"fonts":{}})",
       "invalid value: integer `-1`, expected u32 at line 1 column 19"},
      {via_text<FontManifest>, R"({"schemaVersion":1.5,"fonts":{}})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 20"},
      {via_text<FontManifest>, R"({"schemaVersion":1,"fonts":[]})",
       "invalid type: sequence, expected a map at line 1 column 27"},
      {via_text<FontManifest>, R"({"schemaVersion":1,"fonts":{"a":["A","bundled",[],"v1","t"],"a":["A2","bundled",[],"v1",null]}})",
       R"({"schemaVersion":1,"fonts":{"a":{"family":"A2","source":"bundled","files":[],"version":"v1"}}})"},
      {via_text<FontManifestEntry>, R"(["A","bundled",[],"v1"])",
       "invalid length 4, expected struct FontManifestEntry with 5 elements at line 1 column 23"},
      {via_text<FontFile>, R"(["a.ttf","400"])", "invalid length 2, expected struct FontFile with 4 elements at line 1 column 15"},
      {via_text<FontSource>, R"("Downloaded")",
       "unknown variant `Downloaded`, expected `bundled` or `downloaded` at line 1 column 12"},
      {via_text<std::vector<BundledEntry>>, R"([{"sizeBytes":3,"x":[1],"family":"A","filename":"a.ttf"}])", "(read)"},
      {via_text<std::vector<BundledEntry>>, R"([{"filename":"a.ttf","family":"A","sizeBytes":1.0}])",
       "invalid type: floating point `1.0`, expected u64 at line 1 column 49"},
      {via_text<std::vector<BundledEntry>>, R"([["A","a.ttf",-5]])",
       "invalid value: integer `-5`, expected u64 at line 1 column 16"},
      // Positional entries list the family first, then the file.
      {via_text<std::vector<BundledEntry>>, R"([["A","a.ttf",3]])", R"([{"family":"A","filename":"a.ttf","sizeBytes":3}])"},
  };
  for (const auto& c : cases) {
    std::string got = c.read(c.input);
    // "(read)" marks a case that only has to read. The " at line " suffix tells an error from
    // written text, so its absence is the whole check.
    if (c.expected == "(read)") EXPECT_EQ(got.find(" at line "), std::string::npos) << got;
    else EXPECT_EQ(got, c.expected) << c.input;
  }
}

TEST(FontRecords, ManifestFilePretty) {
  // The schema version is not set here, so the expected "schemaVersion": 1 comes from the record's
  // default.
  FontManifest m;
  m.fonts["sample-serif"] = FontManifestEntry{
      "Sample Serif", FontSource::Downloaded, {FontFile{"a.ttf", "700", "italic", FontSource::Downloaded}}, "1.0",
      "2026-01-02T03:04:05.500+00:00"};
  // An entry without a download time has that key left out rather than written as null, and an
  // empty file list stays on one line as [].
  m.fonts["z"] = FontManifestEntry{"Z", FontSource::Bundled, {}, "v1", std::nullopt};
  EXPECT_EQ(json::to_text(m, json::Layout::Pretty),
            "{\n  \"schemaVersion\": 1,\n  \"fonts\": {\n    \"sample-serif\": {\n      \"family\": \"Sample Serif\",\n"
            "      \"source\": \"downloaded\",\n      \"files\": [\n        {\n          \"filename\": \"a.ttf\",\n"
            "          \"weight\": \"700\",\n          \"style\": \"italic\",\n          \"source\": \"downloaded\"\n"
            "        }\n      ],\n      \"version\": \"1.0\",\n      \"downloadedAt\": \"2026-01-02T03:04:05.500+00:00\"\n"
            "    },\n    \"z\": {\n      \"family\": \"Z\",\n      \"source\": \"bundled\",\n      \"files\": [],\n"
            "      \"version\": \"v1\"\n    }\n  }\n}");
}

TEST(FontRecords, LoadingSettlesFileSources) {
  // The first file has three values and so no source of its own; the second names "bundled", which
  // differs from its family's "downloaded".
  auto m = json::read_text<FontManifest>(
      R"({"schemaVersion":1,"fonts":{"a":{"family":"A","source":"downloaded","files":[["a.ttf","400","normal"],["b.ttf","400","normal","bundled"]],"version":"v1"}}})");
  // Reading leaves a missing file source unset, so this step has to follow it. A file without a
  // source takes that of its family, and one that names a source keeps it.
  settle_file_sources(m);
  EXPECT_EQ(m.fonts["a"].files[0].source, FontSource::Downloaded);
  EXPECT_EQ(m.fonts["a"].files[1].source, FontSource::Bundled);
}

TEST(FontRecords, FileNameRules) {
  // Lower-casing touches ASCII letters only: X becomes x, but the two bytes of the accented
  // capital pass through unchanged. Spaces become hyphens.
  EXPECT_EQ(family_key("Sample Serif \xC3\x89X"), "sample-serif-\xC3\x89x");
  struct Case {
    std::string name;
    std::string style;
  };
  // "italic" counts in any letter case. The short mark "-It" counts when the name part ends right
  // after it, at "." or "[", so "-Itx" stays normal. "Oblique" is not taken as italic.
  const std::vector<Case> cases = {{"SampleSerif-It.ttf", "italic"},      {"SampleSerif-Oblique.ttf", "normal"},
                                   {"Sample-ITALIC.woff2", "italic"},     {"Sample-It[wght].ttf", "italic"},
                                   {"Sample-Itx.ttf", "normal"},          {"Sample.ttf", "normal"}};
  for (const auto& c : cases) EXPECT_EQ(style_of_filename(c.name), c.style) << c.name;
}

// A rebuilt manifest holds the shipped families only; each takes the version
// and "wght" range of the last catalogue entry under its key.
TEST(FontRecords, RebuildListsTheShippedFamiliesOnly) {
  // Two entries share the key sample-serif and differ in version and axes, which shows which one
  // is used. Hand Script has no shipped file and must not appear in the result.
  auto catalog = json::read_text<std::vector<FontCatalogEntry>>(
      R"([{"family":"Sample Serif","id":"sample-serif","category":"serif","subsets":[],"isVariable":true,"axes":[],)"
      R"("license":"OFL","version":"1.0","downloadUrl":"https://x/Old.ttf"},)"
      R"({"family":"Sample Serif","id":"sample-serif","category":"serif","subsets":[],"isVariable":true,)"
      R"("axes":[{"tag":"opsz","min":8,"max":72,"default":14},{"tag":"wght","min":100.7,"max":900,"default":400}],)"
      R"("license":"OFL","version":"2.1","downloadUrl":"https://x/Serif[wght].ttf","boldUrl":"https://x/Serif-Bold.ttf"},)"
      R"({"family":"Hand Script","id":"hand-script","category":"handwriting","subsets":[],"isVariable":false,"axes":[],)"
      R"("license":"OFL","version":"3","downloadUrl":"https://x/Hand.ttf","italicUrl":"https://x/HandI.ttf"}])");
  // The struct's members run file name, family, size, while the positional JSON form puts the
  // family first. Swapping the first two strings here would still compile.
  std::vector<BundledEntry> bundled = {{"Serif[wght].ttf", "Sample Serif", 10},
                                       {"Serif-Italic[wght].ttf", "Sample Serif", 10},
                                       {"Plain.ttf", "Plain Sans", 5}};
  FontManifest m = build_manifest(bundled, catalog);
  // The minimum weight 100.7 is cut to 100, not rounded to 101, and the "opsz" axis ahead of
  // "wght" is passed over. Plain Sans has no catalogue entry, so it falls back to version "v1" and
  // weight "400". Families come out sorted by key, but files keep the order of the shipped list:
  // sorted by bytes, "Serif-Italic" would precede "Serif[".
  EXPECT_EQ(json::to_text(m),
            R"({"schemaVersion":1,"fonts":{)"
            R"("plain-sans":{"family":"Plain Sans","source":"bundled","files":[)"
            R"({"filename":"Plain.ttf","weight":"400","style":"normal","source":"bundled"}],"version":"v1"},)"
            R"("sample-serif":{"family":"Sample Serif","source":"bundled","files":[)"
            R"({"filename":"Serif[wght].ttf","weight":"100 900","style":"normal","source":"bundled"},)"
            R"({"filename":"Serif-Italic[wght].ttf","weight":"100 900","style":"italic","source":"bundled"}],"version":"2.1"}}})");
}

TEST(FontRecords, LoadOrRebuild) {
  std::vector<BundledEntry> bundled = {{"Plain.ttf", "Plain Sans", 5}};
  // A manifest that reads is kept as it stands, even with an unfamiliar schema version and without
  // the shipped family.
  auto kept = load_manifest(R"({"schemaVersion":7,"fonts":{}})", bundled, {});
  EXPECT_FALSE(kept.rebuilt);
  EXPECT_FALSE(kept.log_line);
  EXPECT_EQ(kept.manifest.schema_version, 7u);

  // An array where the map belongs makes the whole text unreadable. That leads to a rebuild, and
  // the reader's message goes into the log line.
  auto corrupt = load_manifest(R"({"schemaVersion":1,"fonts":[]})", bundled, {});
  EXPECT_TRUE(corrupt.rebuilt);
  EXPECT_EQ(corrupt.log_line,
            "[fonts] manifest corrupt (invalid type: sequence, expected a map at line 1 column 27), rebuilding");
  EXPECT_EQ(corrupt.manifest.fonts.size(), 1u);  // the shipped family alone

  // Having no manifest text also leads to a rebuild, but without a log line, which sets it apart
  // from a corrupt one.
  auto missing = load_manifest(std::nullopt, bundled, {});
  EXPECT_TRUE(missing.rebuilt);
  EXPECT_FALSE(missing.log_line);
}

TEST(FontRecords, DownloadsEnterTheManifest) {
  // The id "hand" differs from what family_key would give for "Hand Script", so the result shows
  // that downloads are filed under the id.
  auto entry = json::read_text<FontCatalogEntry>(
      R"({"family":"Hand Script","id":"hand","category":"handwriting","subsets":[],"isVariable":false,"axes":[],)"
      R"("license":"OFL","version":"3","downloadUrl":"https://x/Hand.ttf","boldUrl":"https://x/a/Hand-Bold.ttf"})");
  FontManifest m;
  add_download(m, entry, FontVariant::Bold, "t1");
  // Adding the same variant again replaces its file record instead of appending a second one, so
  // three calls leave two files.
  add_download(m, entry, FontVariant::Bold, "t2");
  add_download(m, entry, FontVariant::Regular, "t3");
  EXPECT_EQ(json::to_text(m),
            R"({"schemaVersion":1,"fonts":{"hand":{"family":"Hand Script","source":"downloaded","files":[)"
            R"({"filename":"Hand-Bold.ttf","weight":"700","style":"normal","source":"downloaded"},)"
            R"({"filename":"Hand.ttf","weight":"400","style":"normal","source":"downloaded"}],)"
            R"("version":"3","downloadedAt":"t3"}}})");
}

// The reader's message, or "" when the text reads.
template <class T>
std::string error_of(std::string_view text) {
  try {
    // The record itself is dropped, since the callers only ask whether the text reads. Exceptions
    // other than ReadError pass through and fail the test.
    json::read_text<T>(text);
  } catch (const json::ReadError& e) {
    return e.what();
  }
  return "";
}

TEST(LoopbackRecords, Bodies) {
  // Both bodies read when empty, but a value beyond the last field is refused at its own column:
  // the sixth value of the pin array starts at column 30. Leaving `kind` out is allowed, while
  // giving it as null is not.
  const std::vector<ReadCase> cases = {
      {error_of<PinPayload>, "{}", ""},
      {error_of<PinPayload>, R"({"kind":null})", "invalid type: null, expected a string at line 1 column 12"},
      {error_of<PinPayload>, R"(["image",null,null,null,null,1])", "trailing characters at line 1 column 30"},
      {error_of<PinPayload>, R"({"url":"a","url":"b"})", "duplicate field `url` at line 1 column 16"},
      {error_of<PairBody>, "[]", ""},
      {error_of<PairBody>, R"(["a",1])", "trailing characters at line 1 column 6"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
  // A pin array may stop after its first value; the other four fields are then empty.
  auto pin = json::read_text<PinPayload>(R"(["image"])");
  EXPECT_EQ(pin, (PinPayload{"image", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(json::read_text<PinPayload>("{}").kind, "link");
  // The key `imageUrl` does not fill image_url and is passed over without an error. `data` takes
  // any JSON, and writing it back sorts object keys at each level while arrays keep their order.
  auto with_data = json::read_text<PinPayload>(R"({"imageUrl":"x","data":{"z":[1,{"y":2}],"a":null}})");
  EXPECT_FALSE(with_data.image_url);
  EXPECT_EQ(json::to_text(*with_data.data), R"({"a":null,"z":[1,{"y":2}]})");
}

TEST(LoopbackRecords, PairingLabel) {
  struct Case {
    std::string body;
    std::string label;
  };
  const std::vector<Case> cases = {
      {"{}", "Chrome"},
      {R"({"label":" \t "})", "Chrome"},
      // Control characters are removed before the label is split at white
      // space: a tab or line break between two words joins them.
      {R"({"label":"Work\nLaptop"})", "WorkLaptop"},
      {R"({"label":"Min   Chrome\u2003p\u00e5\tjobb"})", "Min Chrome p\xC3\xA5jobb"},
      {R"({"label":"a\u0085b c\u00a0\u0085 d"})", "ab c d"},
      {R"({"label":"  My   Browser \u0007x\u0085 "})", "My Browser x"},
      {R"({"label":)" + std::string(1, '"') + std::string(80, 'a') + "\"}", std::string(60, 'a')},
      {R"({"label":"\u00e9)" + std::string(70, 'b') + "\"}", "\xC3\xA9" + std::string(59, 'b')},
      {"not json", "Chrome"},
      {R"({"label":5})", "Chrome"},
  };
  for (const auto& c : cases) EXPECT_EQ(pairing_label(c.body), c.label) << c.body;
}

}  // namespace
}  // namespace mosk::records_test
