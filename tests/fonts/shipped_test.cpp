// The font resources the build lays out in the resource folder: the
// catalogue and the shipped list read with the program's own readers, every
// shipped file present with its listed size, and the font commands of a
// fresh run listing and loading the shipped families.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "json/record.h"
#include "records/fonts.h"
#include "support/harness.h"
#include "util/files.h"
#include "util/plain_name.h"

namespace mosk::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kBuiltResources = MOSK_RESOURCE_DIR;

std::vector<records::FontCatalogEntry> shipped_catalog() {
  return json::read_text<std::vector<records::FontCatalogEntry>>(
      read_file_bytes(kBuiltResources / "fonts-catalog.json"));
}
std::vector<records::BundledEntry> shipped_list() {
  return json::read_text<std::vector<records::BundledEntry>>(read_file_bytes(kBuiltResources / "fonts-bundled.json"));
}

bool is_font_file_name(const std::string& name) {
  for (const char* end : {".ttf", ".otf", ".woff", ".woff2"})
    if (name.ends_with(end)) return true;
  return false;
}

TEST(ShippedFonts, TheCatalogueReadsAndEveryAddressNamesAFontFile) {
  const auto catalog = shipped_catalog();
  ASSERT_GE(catalog.size(), 5u);
  std::set<std::string> ids;
  for (const auto& entry : catalog) {
    SCOPED_TRACE(entry.id);
    EXPECT_TRUE(ids.insert(entry.id).second) << "ids are unique";
    EXPECT_EQ(entry.id, records::family_key(entry.family));
    EXPECT_FALSE(entry.license.empty());
    EXPECT_FALSE(entry.version.empty());
    bool has_weight_axis = false;
    for (const auto& axis : entry.axes) {
      EXPECT_LE(axis.min, axis.default_value);
      EXPECT_LE(axis.default_value, axis.max);
      has_weight_axis = has_weight_axis || axis.tag == "wght";
    }
    EXPECT_EQ(entry.is_variable, has_weight_axis);
    // A variable family's regular file carries its bold weights too.
    if (entry.is_variable) {
      EXPECT_FALSE(entry.bold_url);
    }
    const std::pair<std::optional<std::string>, std::string> addresses[] = {
        {entry.download_url, "normal"},
        {entry.bold_url, "normal"},
        {entry.italic_url, "italic"},
        {entry.bold_italic_url, "italic"},
    };
    for (const auto& [url, style] : addresses) {
      if (!url) continue;
      EXPECT_TRUE(url->starts_with("https://")) << *url;
      const std::string name = records::filename_of_url(*url);
      EXPECT_TRUE(is_plain_name(name) && is_font_file_name(name)) << *url;
      EXPECT_EQ(records::style_of_filename(name), style) << *url;
    }
  }
}

TEST(ShippedFonts, EveryShippedFileIsInTheResourceFolderWithItsSize) {
  const auto bundled = shipped_list();
  ASSERT_FALSE(bundled.empty());
  std::set<std::string> catalogued;
  for (const auto& entry : shipped_catalog())
    if (records::regular_weight(&entry) == "400") catalogued.insert(entry.id);
  for (const auto& file : bundled) {
    SCOPED_TRACE(file.filename);
    const fs::path path = kBuiltResources / "fonts" / file.filename;
    ASSERT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(fs::file_size(path), file.size_bytes);
    EXPECT_EQ(read_file_bytes(path).substr(0, 4), std::string("\0\1\0\0", 4)) << "a TrueType font";
    // Listed under a static catalogue family, so the weight it is given
    // (the family's, 400) is the file's own.
    EXPECT_EQ(catalogued.count(records::family_key(file.family)), 1u) << file.family;
  }
}

// A run of the program with the build's resource folder and no manifest yet.
class ShippedFontsRun : public HarnessTest {
 protected:
  void SetUp() override {
    for (const char* name : {"fonts-catalog.json", "fonts-bundled.json"})
      fs::copy_file(kBuiltResources / name, resource_dir() / name);
    fs::copy(kBuiltResources / "fonts", resource_dir() / "fonts", fs::copy_options::recursive);
  }
};

TEST_F(ShippedFontsRun, TheFontCommandsListAndLoadTheShippedFamilies) {
  EXPECT_EQ(ok("fonts_catalog_get").size(), shipped_catalog().size());
  const Json fonts = ok("fonts_manifest_get")["fonts"];
  std::set<std::string> families;
  for (const auto& file : shipped_list()) families.insert(records::family_key(file.family));
  ASSERT_EQ(fonts.size(), families.size());
  for (const std::string& id : families) {
    SCOPED_TRACE(id);
    const Json family = fonts[id];
    EXPECT_EQ(family["source"], "bundled");
    std::set<std::string> styles;
    for (const Json& file : family["files"]) {
      EXPECT_EQ(file["weight"], "400");
      styles.insert(file["style"].get<std::string>());
    }
    EXPECT_EQ(styles, (std::set<std::string>{"normal", "italic"}));
    const Json loaded = ok("font_load_for_family", {{"id", id}});
    ASSERT_EQ(loaded.size(), family["files"].size());
    for (const Json& face : loaded)
      EXPECT_TRUE(face["dataUrl"].get<std::string>().starts_with("data:font/ttf;base64,AAEAAA")) << face["filename"];
  }
  // A shipped family takes the catalogue's version and cannot be deleted.
  EXPECT_EQ(fonts["tinos"]["version"], "1.33");
  EXPECT_EQ(err("font_delete", {{"id", "tinos"}}), "Font 'tinos' is bundled and cannot be deleted");
}

}  // namespace
}  // namespace mosk::testing
