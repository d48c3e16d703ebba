// The font store through its four synchronous commands: the manifest's
// rebuild and reading, the catalogue, the folders, and deleting a family
// without ever reaching outside the "fonts" folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "fonts/store.h"
#include "fonts_fixture.h"

namespace mosk::testing {
namespace {

namespace fs = std::filesystem;

// The weight is text rather than a number, so that a variable font's range such as "100 900" fits
// in the same field as "400".
Json file_entry(const std::string& name, const std::string& weight, const std::string& style,
                const std::string& source) {
  return {{"filename", name}, {"weight", weight}, {"style", style}, {"source", source}};
}

TEST_F(FontsTest, NoManifestIsRebuiltFromTheShippedFamiliesAndReadBackUnchanged) {
  lay_out();
  // The shipped list has three files but two families. Body Serif is in the catalogue with a
  // weight axis from 100 to 900, so both its files get "100 900" and the catalogue's version 2.0;
  // "-It" in a name makes that file italic. Odd Family is not in the catalogue, so it falls back
  // to weight 400 and version v1, with an id made from its name.
  const Json expected = {
      {"schemaVersion", 1},
      {"fonts",
       {{"body-serif",
         {{"family", "Body Serif"},
          {"source", "bundled"},
          {"files",
           {file_entry("Body-It[wght].ttf", "100 900", "italic", "bundled"),
            file_entry("Body[wght].ttf", "100 900", "normal", "bundled")}},
          {"version", "2.0"}}},
        {"odd-family",
         {{"family", "Odd Family"},
          {"source", "bundled"},
          {"files", {file_entry("Odd.ttf", "400", "normal", "bundled")}},
          {"version", "v1"}}}}}};
  EXPECT_EQ(ok("fonts_manifest_get"), expected);
  const std::string written = read(manifest_path());
  // Compared as text because a parsed comparison could not see the two-space indentation.
  EXPECT_TRUE(written.starts_with("{\n  \"schemaVersion\": 1,\n  \"fonts\": {\n")) << written;
  EXPECT_EQ(ok("fonts_manifest_get"), expected);
  EXPECT_EQ(read(manifest_path()), written) << "a readable manifest is not rewritten";
  // The mask keeps the special mode bits as well as the ordinary ones, so the manifest must be
  // exactly 0600.
  EXPECT_EQ(fs::status(manifest_path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(FontsTest, AReadableManifestKeepsItsVersionAndFilesTakeTheirFamilysSource) {
  lay_out();
  // Version 7 differs from the 1 a rebuild writes, so seeing it again shows the manifest was read
  // and not replaced. The file entry has no source of its own; the answer fills in the family's
  // "downloaded".
  const std::string text =
      R"({"schemaVersion":7,"fonts":{"x":{"family":"X","source":"downloaded","files":[)"
      R"({"filename":"x.ttf","weight":"400","style":"normal"}],"version":"v1"}}})";
  write(manifest_path(), text);
  EXPECT_EQ(ok("fonts_manifest_get"),
            Json::parse(R"({"schemaVersion":7,"fonts":{"x":{"family":"X","source":"downloaded","files":[)"
                        R"({"filename":"x.ttf","weight":"400","style":"normal","source":"downloaded"}],"version":"v1"}}})"));
  // The source is filled in for the answer alone: the text on disk stays as it was.
  EXPECT_EQ(read(manifest_path()), text);
  // A delete rewrites it: the version stays 7.
  write(downloads() / "x" / "x.ttf", "X");
  ok("font_delete", {{"id", "x"}});
  EXPECT_EQ(Json::parse(read(manifest_path())), Json::parse(R"({"schemaVersion":7,"fonts":{}})"));
}

// The manifest is rebuilt from the shipped list alone: a family folder left
// on disk is not listed again (its files stay where they are).
TEST_F(FontsTest, ACorruptManifestIsLoggedAndRebuiltWithTheShippedFamiliesOnly) {
  lay_out();
  // The first text is not JSON at all. The others parse but have the wrong shape: no
  // schemaVersion, fonts as an array, and a family source with an unknown name.
  for (const std::string& bad : {std::string("{"), std::string(R"({"fonts":{}})"),
                                 std::string(R"({"schemaVersion":1,"fonts":[]})"),
                                 std::string(R"({"schemaVersion":1,"fonts":{"a":{"family":"A","source":"shipped","files":[],"version":"v1"}}})")}) {
    write(manifest_path(), bad);
    // The folder bears the id of a catalogued family, so a rebuild that looked through the folders
    // would have something to list.
    write(downloads() / "plain-sans" / "PlainSans.ttf", "PS");
    ::testing::internal::CaptureStderr();
    const Json manifest = ok("fonts_manifest_get");
    const std::string logged = ::testing::internal::GetCapturedStderr();
    // The reason inside the parentheses differs from case to case, so the fixed text on both sides
    // of it is matched instead.
    EXPECT_NE(logged.find("[fonts] manifest corrupt ("), std::string::npos) << logged;
    EXPECT_NE(logged.find("), rebuilding\n"), std::string::npos) << logged;
    EXPECT_FALSE(manifest["fonts"].contains("plain-sans")) << bad;
    EXPECT_EQ(manifest["fonts"].size(), 2u) << bad;
    EXPECT_EQ(manifest["fonts"]["body-serif"]["source"], "bundled");
    EXPECT_EQ(manifest["fonts"]["odd-family"]["source"], "bundled");
    EXPECT_TRUE(fs::exists(downloads() / "plain-sans" / "PlainSans.ttf"));
    EXPECT_EQ(Json::parse(read(manifest_path())), manifest);
  }
}

TEST_F(FontsTest, TheCatalogueIsReadInFileOrderEveryTime) {
  lay_out("http://h");
  const Json catalog = ok("fonts_catalog_get");
  ASSERT_EQ(catalog.size(), 3u);
  EXPECT_EQ(catalog[0]["id"], "body-serif");
  EXPECT_EQ(catalog[0]["axes"], Json::parse(R"([{"tag":"wght","min":100.0,"max":900.0,"default":400.0}])"));
  EXPECT_FALSE(catalog[0].contains("boldUrl")) << "an absent address is left out";
  EXPECT_EQ(catalog[1]["boldUrl"], "http://h/f/PlainSans-Bold.otf");

  // The local variable hides the fixture's method of the same name, hence the explicit this.
  Json broken = this->catalog("http://h");
  // One bad entry, the last of three, fails the whole read. It also shows that the good catalogue
  // read before is not kept in memory.
  broken[2].erase("license");
  write(resource_dir() / "fonts-catalog.json", broken.dump());
  const std::string parse = err("fonts_catalog_get").get<std::string>();
  EXPECT_TRUE(parse.starts_with("Cannot parse fonts-catalog.json: missing field `license`")) << parse;

  fs::remove(resource_dir() / "fonts-catalog.json");
  EXPECT_EQ(err("fonts_catalog_get"), "Cannot read fonts-catalog.json: No such file or directory");
  // Without a manifest the rebuild needs the catalogue too.
  EXPECT_EQ(err("fonts_manifest_get"), "Cannot read fonts-catalog.json: No such file or directory");
  // The catalogue is read before anything is written, so a failed rebuild leaves no manifest
  // behind.
  EXPECT_FALSE(fs::exists(manifest_path()));
}

TEST_F(FontsTest, TheFoldersAreNamedNotMade) {
  EXPECT_EQ(ok("fonts_dirs_get"), (Json{{"bundledFontsDir", (resource_dir() / "fonts").string()},
                                        {"downloadedFontsDir", (config_dir() / "fonts").string()}}));
  EXPECT_FALSE(fs::exists(config_dir() / "fonts"));
}

TEST_F(FontsTest, DeleteRemovesADownloadedFamilyOnly) {
  lay_out();
  // This call writes the manifest that is edited below; without it there would be no file to read.
  ok("fonts_manifest_get");  // the shipped families
  Json manifest = Json::parse(read(manifest_path()));
  // Both ids are listed as downloaded, but just "plain-sans" is given a folder below. "gone"
  // stands for a family whose folder has vanished.
  for (const char* id : {"plain-sans", "gone"})
    manifest["fonts"][id] = {{"family", id}, {"source", "downloaded"},
                             {"files", {{{"filename", "F.ttf"}, {"weight", "400"}, {"style", "normal"}}}},
                             {"version", "v1"}};
  write(manifest_path(), manifest.dump());
  write(downloads() / "plain-sans" / "F.ttf", "PS");
  // Discards events from the setup, so the checks below see those of the deletes alone.
  take_events();

  EXPECT_EQ(err("font_delete", {{"id", "nope"}}), "Font 'nope' not in manifest");
  EXPECT_EQ(err("font_delete", {{"id", "body-serif"}}), "Font 'body-serif' is bundled and cannot be deleted");
  EXPECT_TRUE(take_events().empty());

  EXPECT_EQ(ok("font_delete", {{"id", "plain-sans"}}), nullptr);
  EXPECT_FALSE(fs::exists(downloads() / "plain-sans"));
  EXPECT_EQ(ok("font_delete", {{"id", "gone"}}), nullptr) << "a folder already gone is no failure";
  // One event for each successful delete, in the order of the calls, even where there was no
  // folder to remove.
  EXPECT_EQ(take_events(), (std::vector<Emitted>{{"font:deleted", "plain-sans"}, {"font:deleted", "gone"}}));
  const Json left = ok("fonts_manifest_get")["fonts"];
  EXPECT_FALSE(left.contains("plain-sans"));
  EXPECT_FALSE(left.contains("gone"));
  EXPECT_TRUE(left.contains("body-serif"));
}

// An edited manifest may list any id: only a plain name is joined to the
// "fonts" folder, and a family folder that is a link loses the link alone.
TEST_F(FontsTest, DeleteNeverReachesOutsideTheFontsFolder) {
  lay_out();
  const fs::path outside = root() / "outside";
  write(outside / "keep.ttf", "K");
  // Joined to the "fonts" folder, ".." would name the configuration folder, and this file would be
  // lost with it.
  write(config_dir() / "settings.json", "{}");
  // A real nested folder, so that accepting "a/b" as an id would show as a missing file.
  write(downloads() / "a" / "b" / "inner.ttf", "I");
  fs::create_directories(downloads());
  fs::create_directory_symlink(outside, downloads() / "linked");
  Json fonts = Json::object();
  for (const char* id : {"..", "a/b", "linked", ".", "x\\y"})
    fonts[id] = {{"family", id}, {"source", "downloaded"}, {"files", Json::array()}, {"version", "v1"}};
  write(manifest_path(), Json{{"schemaVersion", 1}, {"fonts", fonts}}.dump());

  for (const char* id : {"..", "a/b", ".", "x\\y"})
    EXPECT_EQ(err("font_delete", {{"id", id}}), "Invalid font id '" + std::string(id) + "'");
  EXPECT_EQ(ok("font_delete", {{"id", "linked"}}), nullptr);

  // The status of the link itself is asked for, since following it would report a dangling link as
  // absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(downloads() / "linked")));
  EXPECT_EQ(read(outside / "keep.ttf"), "K");
  EXPECT_EQ(read(config_dir() / "settings.json"), "{}");
  EXPECT_TRUE(fs::exists(downloads() / "a" / "b" / "inner.ttf"));
  // Five families were listed and one was deleted; the four refused ids stay in the manifest.
  EXPECT_EQ(ok("fonts_manifest_get")["fonts"].size(), 4u);
}

TEST(FontNames, OnlyPlainNamesPass) {
  for (const char* name : {"body-serif", "a..b", ".hidden", "Font[wght].ttf", "x.ttf?v=2"})
    EXPECT_TRUE(is_plain_name(name)) << name;
  // A name made of dots alone is refused at any of the lengths tried, while dots within a name
  // pass above. The explicit length 3 keeps the NUL byte in the last name; without it the string
  // would end after "a" and be a plain name.
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "...", "a/b", "/", "a\\b", std::string("a\0b", 3)})
    EXPECT_FALSE(is_plain_name(name)) << name;
}

}  // namespace
}  // namespace mosk::testing
