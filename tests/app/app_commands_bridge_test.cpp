// The shell's own commands through the JSON-lines bridge of the real
// program, each test with a configuration folder of its own.
#include <gtest/gtest.h>

#include <fstream>

#include "app/mosk_process.h"
#include "app/recording_shell.h"

namespace mosk::app {
namespace app_app_commands_bridge_test {

using testing::TempDir;

// Runs the real program as a child with `--stdio` and speaks to it in JSON, one object per line.
// Calls are strictly one after another: each is sent, then lines are read until its own answer
// turns up.
class Bridge {
 public:
  explicit Bridge(const std::filesystem::path& dir, const testing::EnvChanges& env = {})
      : config_(dir / "config"),
        child_(testing::start_mosk({"--stdio", "--config-dir", config_.string()}, dir, dir / "mosk.log", env)) {}

  // Sends one call and returns its answer line; events read on the way are
  // kept in order.
  std::string call(const std::string& cmd, const Json& args = Json::object(), const std::string& window = "main") {
    // Ids start at 1 and rise with each call, which is how an answer is matched to its call.
    int id = ++last_id_;
    child_.send(Json{{"id", id}, {"window", window}, {"cmd", cmd}, {"args", args}}.dump());
    // Event lines are set aside and a line with another id is dropped. If the output ends first,
    // the returned text is not JSON, so the parse in ok() or err() throws and the test fails
    // instead of waiting on.
    for (;;) {
      auto line = child_.read_line();
      if (!line) return "<no answer>";
      Json j = Json::parse(*line);
      if (j.contains("event")) {
        events.push_back(*line);
        continue;
      }
      if (j["id"] == id) return *line;
    }
  }
  // Checks that the key `ok` is present rather than its value, since a command without a result
  // answers with null. After an `err` answer the expectation is recorded as failed and null is
  // returned, so the test runs on.
  Json ok(const std::string& cmd, const Json& args = Json::object()) {
    Json j = Json::parse(call(cmd, args));
    EXPECT_TRUE(j.contains("ok")) << cmd << " " << j.dump();
    return j.value("ok", Json());
  }
  Json err(const std::string& cmd, const Json& args = Json::object(), const std::string& window = "main") {
    Json j = Json::parse(call(cmd, args, window));
    EXPECT_TRUE(j.contains("err")) << cmd << " " << j.dump();
    return j.value("err", Json());
  }
  // Gives the raw text, so that tests can pin key order, indentation and the missing final
  // newline, which a parsed comparison would hide.
  std::string settings_bytes() const { return testing::read_text_file(config_ / "settings.json"); }
  const std::filesystem::path& config() const { return config_; }

  // Filled only while call() is reading. An event the program sends after an answer shows up here
  // during the next call, so the counts in the tests rely on events coming before the answer.
  std::vector<std::string> events;

 private:
  // Must stay declared before child_: members are initialised in declaration order, and the
  // child's arguments are built from this path.
  std::filesystem::path config_;
  testing::ChildProcess child_;
  int last_id_ = 0;
};

class AppCommandsBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(testing::mosk_binary())) GTEST_SKIP() << "no mosk binary beside the tests";
  }
  // gtest makes a new fixture for each test, so no settings carry over. The Bridge is a local of
  // the test body and is gone before this folder is.
  TempDir dir_{"shell-commands"};
};

TEST_F(AppCommandsBridge, SettingsWrittenKeyByKey) {
  Bridge b(dir_.path());
  EXPECT_EQ(b.ok("settings_file_state"), "absent");
  // Values travel as JSON text inside a string, both ways: an unset key gives the text `null`, and
  // the string dark is written `"dark"` with its quotes.
  EXPECT_EQ(b.ok("settings_get", {{"key", "theme"}}), "null");
  EXPECT_TRUE(b.ok("settings_set", {{"key", "b"}, {"value", "1"}}).is_null());
  EXPECT_EQ(b.settings_bytes(), "{\n  \"b\": 1\n}");
  EXPECT_TRUE(b.ok("settings_set", {{"key", "a"}, {"value", "true"}}).is_null());
  // Keys are written in sorted order: `a` was set after `b` but stands before it.
  EXPECT_EQ(b.settings_bytes(), "{\n  \"a\": true,\n  \"b\": 1\n}");
  b.ok("settings_set", {{"key", "theme"}, {"value", "\"dark\""}});
  b.ok("settings_set", {{"key", "theme"}, {"value", "\"dark\""}});
  // A number keeps its form: 1.0 must not turn into 1 in the file.
  b.ok("settings_set", {{"key", "ratio"}, {"value", "1.0"}});
  b.ok("settings_set", {{"key", "nested"}, {"value", R"({"z":[1,{}],"é":"\u0001"})"}});
  EXPECT_EQ(b.settings_bytes(),
            "{\n  \"a\": true,\n  \"b\": 1,\n  \"nested\": {\n    \"z\": [\n      1,\n      {}\n    ],\n"
            "    \"é\": \"\\u0001\"\n  },\n  \"ratio\": 1.0,\n  \"theme\": \"dark\"\n}");
  EXPECT_EQ(b.ok("settings_get", {{"key", "theme"}}), "\"dark\"");
  EXPECT_EQ(b.ok("settings_get", {{"key", "nested"}}), R"({"z":[1,{}],"é":"\u0001"})");
  EXPECT_EQ(b.ok("settings_file_state"), "ok");
  // One event for each successful write: b, a, theme twice, ratio and nested make six. The reads
  // in between add none.
  ASSERT_EQ(b.events.size(), 6u);
  EXPECT_EQ(b.events[0], R"({"event":"settings:changed","payload":{"key":"b","value":1}})");
  EXPECT_EQ(b.events[2], R"({"event":"settings:changed","payload":{"key":"theme","value":"dark"}})");
  EXPECT_EQ(b.events[3], b.events[2]);  // an unchanged value is announced again

  // A value that doesn't parse and a missing value are both refused before anything is written or
  // announced.
  auto before = b.settings_bytes();
  EXPECT_TRUE(b.err("settings_set", {{"key", "x"}, {"value", "abc"}}).get<std::string>().starts_with("parse value: "));
  EXPECT_EQ(b.err("settings_set", {{"key", "x"}}),
            "invalid args `value` for command `settings_set`: command settings_set missing required key value");
  EXPECT_EQ(b.settings_bytes(), before);
  EXPECT_EQ(b.events.size(), 6u);
}

// Both kinds of bad file read as null and count as unreadable, but a write treats them
// differently: valid JSON that is no object is refused and left alone, while broken JSON is set
// aside and replaced.
TEST_F(AppCommandsBridge, SettingsFileThatIsNoObjectOrNoJson) {
  Bridge b(dir_.path());
  std::filesystem::create_directories(b.config());
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the next call is sent.
  std::ofstream(b.config() / "settings.json") << "[]";
  EXPECT_EQ(b.ok("settings_get", {{"key", "a"}}), "null");
  EXPECT_EQ(b.ok("settings_file_state"), "unreadable");
  EXPECT_EQ(b.err("settings_set", {{"key", "a"}, {"value", "1"}}), "settings is not an object");
  EXPECT_EQ(b.settings_bytes(), "[]");

  // The program is still running, and refused a write a moment ago. That the next one succeeds
  // shows it looks at the file anew.
  std::ofstream(b.config() / "settings.json", std::ios::trunc) << "{\"a\": 1,";
  EXPECT_EQ(b.ok("settings_file_state"), "unreadable");
  EXPECT_EQ(b.ok("settings_get", {{"key", "a"}}), "null");
  b.ok("settings_set", {{"key", "k"}, {"value", "2"}});
  // The new file starts empty: `a` is not salvaged from the damaged text.
  EXPECT_EQ(b.settings_bytes(), "{\n  \"k\": 2\n}");
  // The damaged file was kept beside the new one.
  int copies = 0;
  // The copy's name has a varying end, so it is found by its prefix. One copy in all also shows
  // that the refused write over `[]` made none.
  for (auto& e : std::filesystem::directory_iterator(b.config())) {
    if (e.path().filename().string().starts_with("settings.json.unreadable-")) {
      ++copies;
      EXPECT_EQ(testing::read_text_file(e.path()), "{\"a\": 1,");
    }
  }
  EXPECT_EQ(copies, 1);
}

// A settings file that cannot be replaced fails the write with the write's
// own reason; keeping a copy of what stood there never becomes the failure.
TEST_F(AppCommandsBridge, ASettingsFileThatCannotBeReplacedFailsAsAWrite) {
  Bridge b(dir_.path());
  // A directory in the file's place makes the write fail; the call creates the configuration
  // folder along with it.
  std::filesystem::create_directories(b.config() / "settings.json");
  EXPECT_EQ(b.err("settings_set", {{"key", "a"}, {"value", "1"}}), "write settings: Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(b.config() / "settings.json"));
  EXPECT_TRUE(b.events.empty());
}

// An older file's key counts as the value until the file's next write,
// which moves it into the credential store (the file store here).
TEST_F(AppCommandsBridge, CloudCutoutKeyMovesIntoTheCredentialStoreAtTheNextWrite) {
  // The older file has to be there before the program starts, because the start itself must leave
  // it untouched.
  std::filesystem::create_directories(dir_.path() / "config");
  const std::string older = R"({"cloud_cutout_api_key": "sk-old", "theme": "light"})";
  std::ofstream(dir_.path() / "config" / "settings.json") << older;
  Bridge b(dir_.path(), {{"MOSK_CREDENTIAL_STORE", "file"}});
  EXPECT_EQ(b.ok("settings_get", {{"key", "cloud_cutout_api_key"}}), "\"sk-old\"");
  EXPECT_EQ(b.settings_bytes(), older);  // starting and reading write nothing

  // Writing an unrelated key is enough to trigger the move: the key leaves settings.json and is
  // still readable through settings_get.
  b.ok("settings_set", {{"key", "theme"}, {"value", "\"dark\""}});
  EXPECT_EQ(b.settings_bytes(), "{\n  \"theme\": \"dark\"\n}");
  EXPECT_NE(testing::read_text_file(b.config() / "credentials.json").find("sk-old"), std::string::npos);
  EXPECT_EQ(b.ok("settings_get", {{"key", "cloud_cutout_api_key"}}), "\"sk-old\"");
  // Drops the event for theme, so the count below covers this key alone: the new value and the
  // removal. The refused `[1]` adds nothing.
  b.events.clear();

  b.ok("settings_set", {{"key", "cloud_cutout_api_key"}, {"value", "\"sk-new\""}});
  EXPECT_EQ(b.settings_bytes(), "{\n  \"theme\": \"dark\"\n}");
  EXPECT_EQ(b.ok("settings_get", {{"key", "cloud_cutout_api_key"}}), "\"sk-new\"");
  EXPECT_EQ(b.err("settings_set", {{"key", "cloud_cutout_api_key"}, {"value", "[1]"}}),
            "cloud_cutout_api_key must be a string, or null to remove it");
  b.ok("settings_set", {{"key", "cloud_cutout_api_key"}, {"value", "null"}});
  EXPECT_EQ(b.ok("settings_get", {{"key", "cloud_cutout_api_key"}}), "null");
  ASSERT_EQ(b.events.size(), 2u);
  EXPECT_EQ(b.events[0], R"({"event":"settings:changed","payload":{"key":"cloud_cutout_api_key","value":"sk-new"}})");
  EXPECT_EQ(b.events[1], R"({"event":"settings:changed","payload":{"key":"cloud_cutout_api_key","value":null}})");

  // The move is logged by the key's name; neither the old nor the new value may appear in the log.
  const std::string log = testing::read_text_file(dir_.path() / "mosk.log");
  EXPECT_NE(log.find("[settings] moved cloud_cutout_api_key into the credential store\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("sk-old"), std::string::npos) << log;
  EXPECT_EQ(log.find("sk-new"), std::string::npos) << log;
}

TEST_F(AppCommandsBridge, LanguageIsStoredAsGiven) {
  Bridge b(dir_.path());
  // The code isn't checked against a list of languages, and the file holds it bare, without quotes
  // or newline.
  EXPECT_TRUE(b.ok("set_language", {{"lang", "xx"}}).is_null());
  EXPECT_EQ(testing::read_text_file(b.config() / "lang.txt"), "xx");
  b.ok("set_language", {{"lang", "pt-BR"}});
  EXPECT_EQ(testing::read_text_file(b.config() / "lang.txt"), "pt-BR");
  EXPECT_EQ(b.err("set_language"),
            "invalid args `lang` for command `set_language`: command set_language missing required key lang");
  EXPECT_EQ(testing::read_text_file(b.config() / "lang.txt"), "pt-BR");
}

TEST_F(AppCommandsBridge, LibrarySelectionAndHandOverSlots) {
  Bridge b(dir_.path());
  EXPECT_TRUE(b.ok("library_selection_get").is_null());
  // The unknown field `extra` is dropped, while a missing `productName` refuses the whole
  // selection and keeps the earlier one.
  Json sel = {{"productName", "Oak floor"}, {"productId", "p-1"}, {"extra", 1}};
  EXPECT_TRUE(b.ok("library_selection_set", {{"selection", sel}}).is_null());
  EXPECT_EQ(b.ok("library_selection_get"), (Json{{"productId", "p-1"}, {"productName", "Oak floor"}}));
  EXPECT_EQ(b.err("library_selection_set", {{"selection", {{"productId", "p-2"}}}}),
            "invalid args `selection` for command `library_selection_set`: missing field `productName`");
  EXPECT_EQ(b.ok("library_selection_get")["productId"], "p-1");
  b.ok("library_selection_set");  // missing counts as null
  EXPECT_TRUE(b.ok("library_selection_get").is_null());
  ASSERT_EQ(b.events.size(), 2u);
  EXPECT_EQ(b.events[0],
            R"({"event":"library:selection-changed","payload":{"productId":"p-1","productName":"Oak floor"}})");
  EXPECT_EQ(b.events[1], R"({"event":"library:selection-changed","payload":null})");

  // Nothing has been handed over yet, so both slots answer null rather than an error.
  EXPECT_TRUE(b.ok("fonts_window_take_mode").is_null());
  EXPECT_TRUE(b.ok("print_preview_take_snapshot").is_null());
}

TEST_F(AppCommandsBridge, SystemMenuRequest) {
  Bridge b(dir_.path());
  EXPECT_TRUE(b.ok("window_show_system_menu", {{"atCursor", true}}).is_null());
  // The call names a window that was never opened; the error repeats its label.
  EXPECT_EQ(b.err("window_show_system_menu", {{"atCursor", false}}, "fonts"), "window not found: fonts");
  EXPECT_EQ(b.err("window_show_system_menu", {{"atCursor", "yes"}}),
            "invalid args `atCursor` for command `window_show_system_menu`: invalid type: string \"yes\", expected "
            "a boolean");
}

}  // namespace
}  // namespace mosk::app
