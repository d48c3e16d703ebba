/*
 * Drives answer_shell_command with named commands, JSON arguments and a calling window, and checks
 * both the answer and the effect on the desktop side. The fixture's hooks record what they are
 * given, so no test opens a program or ends the process. A test sets or swaps a hook before the
 * call that needs it, then reads the answer beside the recorded lists. A refused command is
 * checked from both ends: its answer is not ok, and where a hook stands behind it the list has not
 * grown.
 */
#include <gtest/gtest.h>

#include "support/harness.h"
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/opener.h"
#include "platform/shell_commands.h"

namespace mosk::platform {
namespace {

using testing::Answer;

class ShellCommands : public ::testing::Test {
 protected:
  // The process id in the folder's name keeps test programs running at once apart. Tests within
  // one program share the path, so TearDown has to empty it between them.
  void SetUp() override {
    temp_ = std::filesystem::temp_directory_path() / ("mosk_shell_cmd_" + std::to_string(::getpid()));
    std::filesystem::create_directories(temp_);
    hooks_.temp_dir = temp_;
    // The event name arrives as a view, so it is copied into a string that outlives the call.
    hooks_.emit = [this](std::string_view e, const Json& p) { emitted_.push_back({std::string(e), p}); };
    hooks_.exit = [this](int code) { exit_code_ = code; };
    hooks_.open = [this](const std::string& t) { opened_.push_back(t); };
    hooks_.open_url = [this](const std::string& t) {
      // Any address containing "broken" plays an opener that fails. It throws before the push, so
      // opened_ holds successful openings only.
      if (t.find("broken") != std::string::npos) throw std::runtime_error("xdg-open: No such file or directory");
      opened_.push_back(t);
    };
  }
  void TearDown() override { std::filesystem::remove_all(temp_); }

  // Returns the answer as a plain value. The callback writes to locals by reference, so the
  // command must answer before answer_shell_command returns.
  Answer call(const std::string& key, Json args = Json::object(), const std::string& window = "main") {
    Answer a;
    int answers = 0;
    answer_shell_command(context_, hooks_, BridgeCall{key, std::move(args), window}, [&](bool ok, Json v) {
      ++answers;
      a = {ok, std::move(v)};
    });
    // No answer would leave the default one in place and a second would overwrite the first; the
    // count catches both.
    EXPECT_EQ(answers, 1) << key;
    return a;
  }

  config::AppContext context_ = config::build_application_context();
  ShellCommandHooks hooks_;
  std::filesystem::path temp_;
  std::vector<std::pair<std::string, Json>> emitted_;
  std::vector<std::string> opened_;
  // Empty until the exit hook runs, which tells "never asked to exit" from an exit with code 0.
  std::optional<int> exit_code_;
};

TEST_F(ShellCommands, AppIdentityInEveryProgramWindowOnly) {
  for (const char* w : {"main", "fonts", "library", "print-preview"}) {
    EXPECT_EQ(call("plugin:app|name", {}, w).value, "Mosk");
    EXPECT_EQ(call("plugin:app|version", {}, w).value, "0.7.3");
  }
  Answer stranger = call("plugin:app|name", {}, "settings");
  EXPECT_FALSE(stranger.ok);
  EXPECT_TRUE(stranger.value.is_string());
  EXPECT_FALSE(call("plugin:window|set_size", {}, "main").ok);
}

TEST_F(ShellCommands, EventsAreEmittedToEveryWindow) {
  EXPECT_TRUE(call("plugin:event|listen", {{"event", "pins:updated"}}).value.is_number());
  EXPECT_TRUE(call("plugin:event|emit", {{"event", "x:y"}, {"payload", {{"a", 1}}}}, "fonts").ok);
  ASSERT_EQ(emitted_.size(), 1u);
  EXPECT_EQ(emitted_[0].first, "x:y");
  EXPECT_EQ(emitted_[0].second, (Json{{"a", 1}}));
  EXPECT_FALSE(call("plugin:event|emit", {{"payload", 1}}).ok);
  // In an event stream a line break ends the field, so the rest of this name would read as a data
  // line of its own.
  EXPECT_FALSE(call("plugin:event|emit", {{"event", "x\ndata: forged"}}).ok);
  EXPECT_FALSE(call("plugin:event|emit", {{"event", ""}}).ok);
  EXPECT_TRUE(call("plugin:event|emit", {{"event", "deep-link://received"}}).ok);
  // The first emit and the deep-link one make 2; the three refused between them added nothing.
  EXPECT_EQ(emitted_.size(), 2u);
}

TEST_F(ShellCommands, OpenerKeepsToItsScopes) {
  std::ofstream(temp_ / "mosk_byggesak_a.pdf") << "x";
  const std::string t = temp_.string();
  EXPECT_TRUE(call("plugin:opener|open_path", {{"path", t + "/mosk_byggesak_a.pdf"}}).ok);
  // This path starts with the folder and the accepted file prefix, yet its ".." steps climb out
  // again, so comparing the beginning of the text is not enough.
  EXPECT_FALSE(call("plugin:opener|open_path", {{"path", t + "/mosk_byggesak_a/../../../etc/passwd"}}).ok);
  EXPECT_FALSE(call("plugin:opener|open_path", {{"path", "/etc/passwd"}}).ok);
  EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "https://example.org"}}).ok);
  EXPECT_FALSE(call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}).ok);
  EXPECT_FALSE(call("plugin:opener|open_url", {{"url", "https://example.org"}}, "elsewhere").ok);
  EXPECT_EQ(opened_, (std::vector<std::string>{t + "/mosk_byggesak_a.pdf", "https://example.org"}));
  // The opener's own failure is the call's answer.
  Answer failed = call("plugin:opener|open_url", {{"url", "https://broken.example.org"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, "xdg-open: No such file or directory");
}

// The program's own opener where it has no desktop: an address in scope
// answers why it was not opened; one out of scope is refused before the
// opener is asked.
TEST_F(ShellCommands, OpenUrlWithoutADesktopAnswersWhy) {
  // The call hands back the opener it replaces. The checks below are EXPECTs, which do not leave
  // the test early, so the last line still puts it back.
  UrlOpener previous = install_url_opener(nullptr);
  hooks_.open_url = [](const std::string& address) { open_url(address); };
  ::testing::internal::CaptureStderr();
  Answer refused = call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "not allowed to open url file:///etc/passwd");
  ::testing::internal::CaptureStderr();
  Answer failed = call("plugin:opener|open_url", {{"url", "https://example.org"}});
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, "no desktop to open https://example.org on");
  install_url_opener(previous);
}

TEST_F(ShellCommands, ExitAnswersThenEndsAndInstallIsRefused) {
  EXPECT_TRUE(call("plugin:process|exit", {{"code", 3}}).ok);
  EXPECT_EQ(exit_code_, 3);
  EXPECT_FALSE(call("plugin:updater|install").ok);
  EXPECT_FALSE(call("plugin:updater|check").ok);  // no checker hooked up
  // A checker that finds no update is a success with a null value, unlike the missing checker
  // above, which is a failure.
  hooks_.check_update = [] { return std::optional<Json>(); };
  Answer none = call("plugin:updater|check");
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.value.is_null());
}

}  // namespace
}  // namespace mosk::platform

namespace mosk::platform {
namespace {

TEST_F(ShellCommands, StartDragIsHandedToTheShell) {
  std::vector<DragRequest> drags;
  EXPECT_FALSE(call("plugin:drag|start_drag", {{"item", {"/tmp/a/thumb.png"}}, {"image", "/tmp/a/preview.png"}}).ok);
  hooks_.start_drag = [&](const DragRequest& r, const DragEnded& ended) {
    // Recorded before the throw, so a drag the shell turns down is in the list too; the pop_back
    // below takes that second entry off again.
    drags.push_back(r);
    if (r.items.size() > 1) throw std::runtime_error("no button press to start the drag from");
    ended(DragOutcome{true, 640, 360.5});
  };
  auto a = call("plugin:drag|start_drag", {{"item", {"/tmp/a/thumb.png"}}, {"image", "/tmp/a/preview.png"}}, "library");
  EXPECT_TRUE(a.ok);
  // The outcome {true, 640, 360.5} becomes "dropped" with x 640 and y 360.5, the fraction kept.
  EXPECT_EQ(a.value, (Json{{"result", "dropped"}, {"cursorPos", Json{{"x", 640}, {"y", 360.5}}}}));
  auto refused = call("plugin:drag|start_drag", {{"item", {"/a.png", "/b.png"}}, {"image", "/p.png"}}, "library");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "no button press to start the drag from");
  drags.pop_back();
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0].window, "library");
  EXPECT_EQ(drags[0].items, std::vector<std::filesystem::path>{"/tmp/a/thumb.png"});
  EXPECT_EQ(drags[0].image, "/tmp/a/preview.png");
  // In turn: no item, an empty item list, an item that is a number, and no image. None reaches the
  // hook, so drags stays at 1.
  for (Json bad : {Json{{"image", "/p.png"}}, Json{{"item", Json::array()}, {"image", "/p.png"}},
                   Json{{"item", {1}}, {"image", "/p.png"}}, Json{{"item", {"/t.png"}}}}) {
    EXPECT_FALSE(call("plugin:drag|start_drag", bad).ok) << bad.dump();
  }
  EXPECT_EQ(drags.size(), 1u);
}

}  // namespace
}  // namespace mosk::platform
