/*
 * Tests the command permission table and the path and address scopes that hang on it. One group
 * calls check_command with a window label, an origin and a command key, and reads the answer's
 * admitted flag, refusal text and scope pointers. The other group takes a scope out of the same
 * table and hands concrete paths and addresses to path_in_scope and url_in_scope. The table is
 * built once and shared read-only; the test that needs a denied entry builds a table of its own.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config/permissions.h"

namespace mosk::config {
namespace {

const PermissionTable& table() {
  // The function-local static builds the table on first use. Handing it out as a const reference
  // keeps one test from changing what the next one sees.
  static const PermissionTable t = build_permission_table();
  return t;
}

const char* const kWindows[] = {"main", "fonts", "library", "print-preview"};

TEST(Permissions, GrantsExactlyTheListedShellCommandsToTheFourWindows) {
  // The exact count makes an added or dropped grant fail here even when its key is not among the
  // sampled cases below.
  EXPECT_EQ(table().allowed.size(), 112u);
  EXPECT_TRUE(table().denied.empty());
  EXPECT_FALSE(table().own_command_permissions);

  struct Case {
    const char* key;
    bool granted;
  };
  // Refused keys sit beside granted ones of the same plugin: toggle_maximize is granted while
  // maximize and unmaximize are not. A lookup that matched only the plugin part would fail here.
  const Case cases[] = {
      {"plugin:window|minimize", true},         {"plugin:window|toggle_maximize", true},
      {"plugin:window|start_dragging", true},   {"plugin:window|set_title", true},
      {"plugin:window|close", true},            {"plugin:window|is_maximized", true},
      {"plugin:app|name", true},                {"plugin:app|version", true},
      {"plugin:event|listen", true},            {"plugin:opener|open_path", true},
      {"plugin:opener|open_url", true},         {"plugin:process|exit", true},
      {"plugin:updater|check", true},           {"plugin:drag|start_drag", true},
      {"plugin:dialog|save", true},             {"plugin:menu|popup", true},
      {"plugin:window|set_size", false},        {"plugin:window|show", false},
      {"plugin:window|maximize", false},        {"plugin:window|unmaximize", false},
      {"plugin:window|hide", false},            {"plugin:window|set_fullscreen", false},
      {"plugin:window|set_always_on_top", false}, {"plugin:webview|create_webview_window", false},
      {"plugin:webview|print", false},          {"plugin:deep-link|get_current", false},
      {"plugin:deep-link|register", false},     {"plugin:window-state|save_window_state", false},
      {"plugin:window-state|restore_state", false}, {"plugin:app|app_hide", false},
      {"plugin:fs|read_file", false},           {"plugin:shell|execute", false},
  };
  for (const char* window : kWindows) {
    for (const auto& c : cases) {
      auto a = check_command(table(), window, Origin::local, c.key);
      EXPECT_EQ(a.admitted, c.granted) << window << " " << c.key;
      if (!a.admitted) {
        EXPECT_FALSE(a.refusal.empty());
      }
    }
  }
}

TEST(Permissions, EveryGrantedKeyIsAdmittedInEveryProgramWindowOnly) {
  for (const auto& [key, grants] : table().allowed) {
    for (const char* window : kWindows) EXPECT_TRUE(check_command(table(), window, Origin::local, key).admitted) << key;
    // These three requests differ from an admitted one in a single part: an unlisted label, the
    // label in another letter case, and a remote origin. Labels are therefore compared exactly,
    // and a grant for local content does not carry over to remote content.
    EXPECT_FALSE(check_command(table(), "settings", Origin::local, key).admitted) << key;
    EXPECT_FALSE(check_command(table(), "Main", Origin::local, key).admitted) << key;
    EXPECT_FALSE(check_command(table(), "main", Origin::remote, key).admitted) << key;
  }
}

TEST(Permissions, OwnCommandsAreOpenToEveryWindow) {
  for (const char* window : {"main", "fonts", "some-other-window"}) {
    // The key has no "plugin:" prefix. It is admitted even for a label outside kWindows and comes
    // without a command scope, while own_command_permissions is false in this table.
    auto a = check_command(table(), window, Origin::local, "file_current_path");
    EXPECT_TRUE(a.admitted);
    EXPECT_EQ(a.command_scope, nullptr);
  }
}

TEST(Permissions, OpenerCallsCarryTheirScopes) {
  auto path = check_command(table(), "print-preview", Origin::local, "plugin:opener|open_path");
  // The fatal assertions stop the test before a null scope pointer would be dereferenced. Null is
  // a regular answer: open_url has only the global scope, and window close has neither.
  ASSERT_TRUE(path.admitted);
  ASSERT_NE(path.command_scope, nullptr);
  EXPECT_EQ(path.command_scope->allow.size(), 2u);
  ASSERT_NE(path.global_scope, nullptr);
  EXPECT_EQ(path.global_scope->allow.size(), 4u);

  auto url = check_command(table(), "main", Origin::local, "plugin:opener|open_url");
  ASSERT_TRUE(url.admitted);
  EXPECT_EQ(url.command_scope, nullptr);
  EXPECT_NE(url.global_scope, nullptr);

  auto close = check_command(table(), "main", Origin::local, "plugin:window|close");
  EXPECT_EQ(close.command_scope, nullptr);
  EXPECT_EQ(close.global_scope, nullptr);
}

TEST(Permissions, DeniedEntryWinsOverAGrant) {
  PermissionTable t = build_permission_table();
  Grant g;
  g.windows = {"fonts"};
  // The denied entry names only the fonts window, so the same command must stay granted to main: a
  // denial is matched by window as well as by key.
  t.denied["plugin:window|close"].push_back(g);
  EXPECT_FALSE(check_command(t, "fonts", Origin::local, "plugin:window|close").admitted);
  EXPECT_TRUE(check_command(t, "main", Origin::local, "plugin:window|close").admitted);
}

class OpenerPathScope : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in both names keeps test processes that run at the same time out of each
    // other's folders. The outside folder is a sibling of the temporary one, so a path that climbs
    // with ".." reaches a real file.
    temp_ = std::filesystem::temp_directory_path() / ("mosk_scope_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(temp_ / "sub");
    outside_ = std::filesystem::temp_directory_path() / ("mosk_scope_outside_" + std::to_string(::getpid()));
    std::filesystem::create_directories(outside_);
    std::ofstream(temp_ / "mosk_byggesak_plan.pdf") << "x";
    std::ofstream(outside_ / "secret.txt") << "x";
  }
  void TearDown() override {
    std::filesystem::remove_all(temp_);
    std::filesystem::remove_all(outside_);
  }
  // at() throws when there is no such entry, so the tests fail instead of running against an empty
  // scope.
  const Scope& scope() const { return table().command_scopes.at(1); }

  std::filesystem::path temp_;
  std::filesystem::path outside_;
};

TEST_F(OpenerPathScope, AdmitsOnlyProgramFilesDirectlyInTheTemporaryFolder) {
  // The link and the directory both have names that fit the admitted pattern. A check of the name
  // alone would let the link through to its target in the other folder.
  std::filesystem::create_symlink(outside_ / "secret.txt", temp_ / "mosk_byggesak_link");
  std::filesystem::create_directories(temp_ / "mosk_byggesak_dir");
  const std::string t = temp_.string();
  struct Case {
    std::string path;
    bool admitted;
  };
  // A ".." is refused even where the path ends at an admitted file, while a doubled slash or "/./"
  // makes no difference. The prefix must start the file name in the same letter case, and the bare
  // prefix with nothing after it is enough.
  const Case cases[] = {
      {t + "/mosk_byggesak_plan.pdf", true},
      {t + "/mosk_preview_page-1.pdf", true},  // need not exist yet
      {t + "/mosk_byggesak_", true},
      {t + "/mosk_byggesak_x/../../" + outside_.filename().string() + "/secret.txt", false},
      {t + "/mosk_byggesak_dir/../mosk_byggesak_plan.pdf", false},
      {t + "/mosk_byggesak_dir/inner.pdf", false},
      {t + "/mosk_byggesak_link", false},  // points outside
      {t + "/sub/mosk_byggesak_plan.pdf", false},
      {t + "/other.pdf", false},
      {t + "/xmosk_byggesak_plan.pdf", false},
      {t + "/MOSK_BYGGESAK_plan.pdf", false},
      {outside_.string() + "/secret.txt", false},
      {"/home/someone/Documents/mosk_byggesak_plan.pdf", false},
      {"mosk_byggesak_plan.pdf", false},  // relative
      {"", false},
      {t + "//mosk_byggesak_plan.pdf", true},
      {t + "/./mosk_preview_a.pdf", true},
  };
  for (const auto& c : cases) EXPECT_EQ(path_in_scope(scope(), c.path, temp_), c.admitted) << c.path;
}

TEST_F(OpenerPathScope, TemporaryFolderIsComparedInCanonicalForm) {
  std::filesystem::path link = temp_.string() + "_link";
  std::filesystem::create_directory_symlink(temp_, link);
  // The link names the same folder as temp_. Each check gives one side through the link and the
  // other directly, so a plain text comparison would fail both.
  EXPECT_TRUE(path_in_scope(scope(), (temp_ / "mosk_byggesak_plan.pdf").string(), link));
  EXPECT_TRUE(path_in_scope(scope(), (link / "mosk_byggesak_plan.pdf").string(), temp_));
  // Removes the link itself, not the folder it points to. TearDown does not know about it, so it
  // would stay behind.
  std::filesystem::remove(link);
}

TEST(OpenerUrlScope, AdmitsWebMailAndTelephoneAddressesOnly) {
  const Scope& s = table().global_scopes.at("opener");
  struct Case {
    const char* url;
    bool admitted;
  };
  // The scheme is compared without regard to case, but it must begin at the first character, so a
  // leading space is refused. For https the scheme alone is not enough: "https:example.org" lacks
  // the slashes and is refused.
  const Case cases[] = {
      {"https://example.org/a?b=c", true},
      {"http://example.org", true},
      {"HTTPS://example.org", true},
      {"mailto:someone@example.org", true},
      {"tel:+4712345678", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org", false},
      {"mosk://open", false},
      {"https:example.org", false},
      {"", false},
      {" https://example.org", false},
  };
  for (const auto& c : cases) EXPECT_EQ(url_in_scope(s, c.url), c.admitted) << c.url;
}

}  // namespace
}  // namespace mosk::config
