#pragma once
// The font store's files as a test lays them out: a catalogue of three
// families whose addresses point at `base` (a local server), a shipped list
// of one catalogued and one uncatalogued family, and the shipped font files
// (a few bytes each), all in the harness's resource folder.
#include <filesystem>
#include <fstream>
#include <string>

#include "json/value.h"
#include "support/harness.h"

namespace mosk::testing {

class FontsTest : public HarnessTest {
 protected:
  std::filesystem::path data() const { return config_dir(); }
  std::filesystem::path manifest_path() const { return config_dir() / "fonts-manifest.json"; }
  std::filesystem::path downloads() const { return config_dir() / "fonts"; }

  static void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // "Body Serif" (variable 100-900, shipped, with an italic address),
  // "Plain Sans" (static, with a bold address) and "Edge Case" (addresses
  // chosen by the test).
  Json catalog(const std::string& base, const std::string& edge_url = "/f/Edge.ttf") const {
    return Json::array({
        {{"family", "Body Serif"}, {"id", "body-serif"}, {"category", "serif"}, {"subsets", {"latin"}},
         {"isVariable", true}, {"axes", Json::array({{{"tag", "wght"}, {"min", 100}, {"max", 900}, {"default", 400}}})},
         {"license", "OFL"}, {"version", "2.0"}, {"downloadUrl", base + "/f/BodySerif[wght].ttf"},
         {"italicUrl", base + "/f/BodySerif-Italic.WOFF2"}},
        {{"family", "Plain Sans"}, {"id", "plain-sans"}, {"category", "sans-serif"}, {"subsets", Json::array()},
         {"isVariable", false}, {"axes", Json::array()}, {"license", "OFL"}, {"version", "1.1"},
         {"downloadUrl", base + "/f/PlainSans.ttf"}, {"boldUrl", base + "/f/PlainSans-Bold.otf"}},
        {{"family", "Edge Case"}, {"id", "edge"}, {"category", "display"}, {"subsets", Json::array()},
         {"isVariable", false}, {"axes", Json::array()}, {"license", "OFL"}, {"version", "1"},
         {"downloadUrl", edge_url.starts_with("/") ? base + edge_url : edge_url}},
    });
  }

  void lay_out(const std::string& base = "http://127.0.0.1:9", const std::string& edge_url = "/f/Edge.ttf") {
    write(resource_dir() / "fonts-catalog.json", catalog(base, edge_url).dump());
    write(resource_dir() / "fonts-bundled.json",
          R"([{"filename":"Body-It[wght].ttf","family":"Body Serif","sizeBytes":4},)"
          R"({"filename":"Body[wght].ttf","family":"Body Serif","sizeBytes":4},)"
          R"({"filename":"Odd.ttf","family":"Odd Family","sizeBytes":3}])");
    write(resource_dir() / "fonts" / "Body-It[wght].ttf", "BIT1");
    write(resource_dir() / "fonts" / "Body[wght].ttf", "BRG1");
    write(resource_dir() / "fonts" / "Odd.ttf", "ODD");
  }
};

}  // namespace mosk::testing
