/*
 * Checks which files the asset protocol may serve by putting paths to asset_path_allowed. The
 * fixture builds a throwaway tree with a resource folder, an application data folder and a
 * checkout, and hands over the first two as the roots behind $RESOURCE and $APPDATA. Each test
 * takes its patterns from the built application context, so a change to the configured scope shows
 * up here; the last one also tries single patterns to settle what the wildcards mean.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config/asset_scope.h"
#include "config/context.h"

namespace mosk::config {
namespace {

class AssetScope : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's tree.
    root_ = std::filesystem::temp_directory_path() / ("mosk_asset_scope_" + std::to_string(::getpid()));
    roots_ = {root_ / "resources", root_ / "appdata"};
    std::filesystem::create_directories(roots_.resource_dir / "fonts" / "extra");
    std::filesystem::create_directories(roots_.app_data_dir / "fonts");
    std::filesystem::create_directories(roots_.app_data_dir / "font-menus");
    // A real file outside the font folders, used as the target of the ".." path and of the
    // symbolic link.
    std::ofstream(roots_.app_data_dir / "settings.json") << "{}";
    std::filesystem::create_directories(root_ / "checkout" / "src" / "assets" / "fonts");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path root_;
  AssetRoots roots_;
};

TEST_F(AssetScope, FontFoldersOnly) {
  const auto patterns = build_application_context().config.security.asset_protocol_scope;
  const std::string res = roots_.resource_dir.string(), app = roots_.app_data_dir.string();
  struct Case {
    std::string path;
    bool allowed;
  };
  // The path with ".." begins in an allowed folder but ends outside it, and "fontsX" shares only
  // the start of a name. Relative and empty paths are refused. The font files named here are not
  // created, so an allowed path need not exist.
  const Case cases[] = {
      {app + "/fonts/Lora.ttf", true},
      {app + "/fonts/sub/deeper/Lora.ttf", true},
      {app + "/font-menus/Lora.png", true},
      {res + "/fonts/extra/Inter.ttf", true},
      {res + "/fonts/Inter.ttf", true},
      {app + "/settings.json", false},
      {app + "/fonts/../settings.json", false},
      {app + "/fontsX/a.ttf", false},
      {res + "/other/a.ttf", false},
      {"/etc/passwd", false},
      {"fonts/a.ttf", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_path_allowed(patterns, c.path, roots_), c.allowed) << c.path;
}

TEST_F(AssetScope, SymbolicLinksAreJudgedByTheirTarget) {
  const auto patterns = build_application_context().config.security.asset_protocol_scope;
  // The link's own path matches the fonts pattern; only following it to settings.json gives the
  // refusal.
  std::filesystem::create_symlink(roots_.app_data_dir / "settings.json", roots_.app_data_dir / "fonts" / "x.ttf");
  EXPECT_FALSE(asset_path_allowed(patterns, (roots_.app_data_dir / "fonts" / "x.ttf").string(), roots_));
}

// A development checkout's fonts load wherever the checkout lies, in every
// build; nothing beside them in its source folder does.
TEST_F(AssetScope, CheckoutFontsAreServedInEveryBuild) {
  const auto patterns = build_application_context().config.security.asset_protocol_scope;
  // Lies under neither root, so only a pattern beginning with "**" can let it through.
  std::string checkout_font = (root_ / "checkout" / "src" / "assets" / "fonts" / "a.ttf").string();
  EXPECT_TRUE(asset_path_allowed(patterns, checkout_font, roots_));
  EXPECT_FALSE(asset_path_allowed(patterns, (root_ / "checkout" / "src" / "assets" / "a.ttf").string(), roots_));
  EXPECT_TRUE(asset_path_allowed({"**/src/assets/fonts/**"}, checkout_font, roots_));
  EXPECT_FALSE(asset_path_allowed({"**/src/assets/fonts/**"}, (root_ / "src" / "a.ttf").string(), roots_));
  // A single star stays within one folder: "fonts/a.ttf" matches, "fonts/s/a.ttf" does not, though
  // "**" takes in deeper folders.
  EXPECT_TRUE(asset_path_allowed({"$APPDATA/fonts/*.ttf"}, roots_.app_data_dir.string() + "/fonts/a.ttf", roots_));
  EXPECT_FALSE(asset_path_allowed({"$APPDATA/fonts/*.ttf"}, roots_.app_data_dir.string() + "/fonts/s/a.ttf", roots_));
}

}  // namespace
}  // namespace mosk::config
