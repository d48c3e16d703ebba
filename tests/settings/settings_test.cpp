#include "settings/settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/mosk_process.h"
#include "app/recording_shell.h"
#include "platform/desktop_entry.h"
#include "platform/scheme_tool.h"

namespace mosk::settings {
namespace {

using testing::RecordingShell;
using testing::TempDir;

TEST(SettingsRoutines, SingleKeyReadsAreStrict) {
  TempDir dir("settings-read");
  RecordingShell shell(dir.path() / "made" / "here");
  EXPECT_TRUE(get_bool(shell, "auto_cutout", true));  // no file; the folder is created
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "made" / "here"));
  auto file = settings_dir(shell) / kFileName;
  std::ofstream(file) << R"({"auto_cutout": "false", "flag": false, "n": 5, "theme": "dark", "s": "true"})";
  EXPECT_TRUE(get_bool(shell, "auto_cutout", true));
  EXPECT_FALSE(get_bool(shell, "flag", true));
  EXPECT_TRUE(get_bool(shell, "s", true));
  EXPECT_EQ(get_string(shell, "theme"), "dark");
  EXPECT_EQ(get_string(shell, "n"), std::nullopt);
  std::ofstream(file, std::ios::trunc) << "not json";
  EXPECT_FALSE(get_bool(shell, "flag", false));
  EXPECT_EQ(read_json_file(file), Json::object());
  std::ofstream(file, std::ios::trunc) << "\"text\"";
  EXPECT_EQ(read_json_file(file), "text");
  EXPECT_EQ(get_string(shell, "theme"), std::nullopt);
}

TEST(SettingsRoutines, WritersOnSeveralThreadsLoseNothing) {
  TempDir dir("settings-threads");
  auto file = dir.path() / "settings.json";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) set_json_value(file, std::to_string(t * 100 + i), "true");
    });
  }
  for (auto& t : threads) t.join();
  Json v = read_json_file(file);
  EXPECT_EQ(v.size(), 40u);
  size_t leftovers = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) leftovers += e.path() != file;
  EXPECT_EQ(leftovers, 0u);  // no temporary file left behind
}

// A value nested 127 levels deep reads on its own, but not inside the
// file's object (the 128th level): it was written, the file could never be
// read back, and the next write moved it aside with every setting in it.
TEST(SettingsRoutines, AValueTheFileCouldNotHoldIsRefusedAndNothingIsWritten) {
  TempDir dir("settings-depth");
  auto file = dir.path() / "settings.json";
  set_json_value(file, "theme", "\"dark\"");
  const std::string before = testing::read_text_file(file);
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  try {
    set_json_value(file, "deep", nested(127));
    ADD_FAILURE() << "stored";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("settings.json could not hold the value: ", 0), 0u) << e.what();
  }
  EXPECT_EQ(testing::read_text_file(file), before);
  EXPECT_EQ(file_state(file), "ok");

  set_json_value(file, "deep", nested(126));
  EXPECT_EQ(file_state(file), "ok");
  EXPECT_EQ(read_json_file(file)["theme"], "dark");
}

TEST(SettingsRoutines, ExampleSeedingFlag) {
  TempDir dir("settings-seed");
  auto file = dir.path() / "settings.json";
  set_json_value(file, "example_seeded", "true");
  EXPECT_EQ(read_json_file(file), (Json{{"example_seeded", true}}));
  EXPECT_THROW(set_json_value(file, "cloud_cutout_api_key", "\"k\""), Error);
  EXPECT_EQ(testing::read_text_file(file), "{\n  \"example_seeded\": true\n}");
}

TEST(SchemeRegistration, DesktopEntryAndXdgMime) {
  TempDir dir("scheme");
  auto fake = dir.path() / "fake-xdg-mime";
  std::ofstream(fake) << "#!/bin/sh\necho \"$@\" > \"" << (dir.path() / "called").string() << "\"\n";
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  platform::SchemeRegistration reg{dir.path() / "applications", "/opt/my apps/mo$k", "app.mosk.zozorud.desktop",
                                   fake.string(), {}, {}};
  EXPECT_TRUE(platform::register_scheme(reg, "mosk").empty());
  auto entry = testing::read_text_file(dir.path() / "applications" / "app.mosk.zozorud.desktop");
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/mosk;\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Exec=\"/opt/my apps/mo\\\\$k\" %u\n"), std::string::npos) << entry;
  EXPECT_EQ(testing::read_text_file(dir.path() / "called"),
            "default app.mosk.zozorud.desktop x-scheme-handler/mosk\n");

  EXPECT_EQ(entry.find("Icon="), std::string::npos) << entry;  // no icon given, none named

  // With the icon's bytes: the icon in the theme folder, and the entry names it.
  reg.icons_dir = dir.path() / "icons" / "hicolor" / "scalable" / "apps";
  reg.icon_svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  EXPECT_TRUE(platform::register_scheme(reg, "mosk").empty());
  EXPECT_EQ(testing::read_text_file(reg.icons_dir / "app.mosk.zozorud.svg"), reg.icon_svg);
  entry = testing::read_text_file(dir.path() / "applications" / "app.mosk.zozorud.desktop");
  EXPECT_NE(entry.find("\nIcon=app.mosk.zozorud\n"), std::string::npos) << entry;

  // Where the tool is absent nothing is written or run, and the one reason
  // names what is missing (every start once logged it as a failure).
  for (const std::string& missing : {(dir.path() / "no-such-program").string(), std::string("mosk-no-such-xdg-mime")}) {
    reg.xdg_mime = missing;
    reg.applications_dir = dir.path() / "elsewhere";
    auto failures = platform::register_scheme(reg, "mosk");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], missing + " is not installed (it comes with xdg-utils): the mosk scheme is left unregistered");
    EXPECT_TRUE(platform::is_missing_tool_reason(failures[0]));
    EXPECT_FALSE(std::filesystem::exists(reg.applications_dir));
  }
  // A tool that runs and fails is a failure.
  auto failing = dir.path() / "failing-xdg-mime";
  std::ofstream(failing) << "#!/bin/sh\nexit 3\n";
  std::filesystem::permissions(failing, std::filesystem::perms::owner_all);
  reg.xdg_mime = failing.string();
  auto failures = platform::register_scheme(reg, "mosk");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_FALSE(platform::is_missing_tool_reason(failures[0]));
  EXPECT_NE(failures[0].find("failed with status 3"), std::string::npos) << failures[0];
}

// The Exec line by the entry rules: a path is quoted only when it holds a
// reserved character (a launcher that splits at spaces then runs a plain
// path as it is), % is doubled, and the value is escaped as a string.
TEST(SchemeRegistration, ExecLineByTheEntryRules) {
  struct Case {
    std::string executable, exec;
  };
  const Case cases[] = {
      {"/usr/bin/mosk", "Exec=/usr/bin/mosk %u"},
      {"/opt/mosk-0.7/bin/mosk", "Exec=/opt/mosk-0.7/bin/mosk %u"},
      {"/opt/my apps/mo$k", "Exec=\"/opt/my apps/mo\\\\$k\" %u"},
      {"/opt/100%/mosk", "Exec=/opt/100%%/mosk %u"},
      {"/opt/a\\b/mosk", "Exec=\"/opt/a\\\\\\\\b/mosk\" %u"},
      {"/opt/it's/mosk", "Exec=\"/opt/it's/mosk\" %u"},
      {"/opt/tab\there/mosk", "Exec=\"/opt/tab\\there/mosk\" %u"},
  };
  for (const auto& c : cases) {
    const std::string text = platform::desktop_entry_text(c.executable, "mosk");
    EXPECT_NE(text.find("\n" + c.exec + "\n"), std::string::npos) << c.executable << "\n" << text;
  }
  EXPECT_EQ(platform::desktop_entry_text("/usr/bin/mosk", "mosk", "app.mosk.zozorud"),
            "[Desktop Entry]\nType=Application\nName=Mosk\nExec=/usr/bin/mosk %u\nIcon=app.mosk.zozorud\n"
            "Terminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/mosk;\n");
}

}  // namespace
}  // namespace mosk::settings
