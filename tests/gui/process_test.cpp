// The windowed program's ways out as a page and the desktop take them: a
// page's exit and restart and a termination signal save the main window's
// size, position and maximized state and end the event loop; a restart's
// command line and the exec that starts the program again; a granted key
// the shell does not provide names this shell.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <sstream>

#include "app/run.h"
#include "gui/gui_fixture.h"
#include "platform/relaunch.h"
#include "util/files.h"

namespace mosk::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class GuiProcess : public GuiTest {
 protected:
  // The application as the program puts it on its windowed shell, in place
  // of the fixture's, with the main window open and moved to 1100 x 700 at
  // (40, 30) (Wayland: resized only).
  void open_as_the_program() {
    app_.reset();
    app_ = std::make_unique<app::Application>(context(), static_cast<platform::WindowedShell&>(*shell_));
    open_main();
    GtkWindow* win = shell_->gtk_window("main");
    gtk_window_resize(win, 1100, 700);
    if (!wayland()) gtk_window_move(win, 40, 30);
    ASSERT_TRUE(pump_until([&] {
      auto m = shell_->window_metrics("main");
      return m && m->inner_size == std::pair<uint32_t, uint32_t>{1100, 700} &&
             (wayland() || m->outer_position == std::pair<int32_t, int32_t>{40, 30});
    }));
  }
  fs::path state_file() const { return config_dir_ / "main_window_state.json"; }
  // The call answers first, then the program leaves: the state's file as it
  // is once it holds what is expected, or as it was after a while.
  std::string saved_state() {
    std::string text;
    pump_until([&] {
      text = read_file(state_file()).value_or("(missing)");
      return text == expected_state();
    }, 10s);
    return text;
  }
  std::string expected_state() const {
    return std::string(R"({"width":1100.0,"height":700.0,)") +
           (wayland() ? R"("x":null,"y":null)" : R"("x":40.0,"y":30.0)") + R"(,"maximized":false})";
  }
  // Whether the event loop was asked to end: run() comes back at once.
  bool loop_ended() {
    bool ended = false;
    const guint guard = g_timeout_add(2000, [](gpointer s) -> gboolean {
      static_cast<gui::GtkShell*>(s)->quit(99);
      return G_SOURCE_REMOVE;
    }, shell_.get());
    const int code = shell_->run([] {});
    ended = code != 99;
    g_source_remove(guard);
    return ended;
  }
};

TEST_F(GuiProcess, APagesExitSavesTheMainWindowsState) {
  open_as_the_program();
  ASSERT_FALSE(fs::exists(state_file()));
  EXPECT_EQ(invoke("main", "plugin:process|exit", {{"code", 0}}), (PageAnswer{true, nullptr}));
  EXPECT_EQ(saved_state(), expected_state());
  EXPECT_FALSE(app_->restart_requested());
  EXPECT_TRUE(loop_ended());
}

TEST_F(GuiProcess, ATerminationSignalSavesTheMainWindowsStateAndEndsTheLoop) {
  open_as_the_program();
  ASSERT_FALSE(fs::exists(state_file()));
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_EQ(saved_state(), expected_state());
  EXPECT_TRUE(loop_ended());
}

TEST_F(GuiProcess, ARestartSavesTheStateEndsTheLoopAndAsksForTheProgramAgain) {
  open_as_the_program();
  EXPECT_EQ(invoke("main", "plugin:process|restart"), (PageAnswer{true, nullptr}));
  EXPECT_EQ(saved_state(), expected_state());
  EXPECT_TRUE(app_->restart_requested());
  EXPECT_TRUE(loop_ended());
}

// A key the permission table grants but this shell does not provide.
TEST_F(GuiProcess, AGrantedKeyTheShellLacksNamesThisShell) {
  open_as_the_program();
  EXPECT_EQ(invoke("main", "plugin:app|bundle_type"),
            (PageAnswer{false, "plugin:app|bundle_type is not available in the windowed shell"}));
}

TEST(GuiRestart, TheCommandLineKeepsTheLaunchOptionsAndDropsTheDocuments) {
  const char* given[] = {"/opt/mosk/mosk", "--config-dir", "/tmp/c", "/home/u/Kitchen.mosk", "--library-user",
                         "u1",             "mosk://auth/callback?code=1", "--resource-dir", "res"};
  std::vector<char*> argv;
  for (const char* a : given) argv.push_back(const_cast<char*>(a));
  EXPECT_EQ(app::restart_command_line(int(argv.size()), argv.data()),
            (std::vector<std::string>{"/opt/mosk/mosk", "--config-dir", "/tmp/c", "--library-user", "u1",
                                      "--resource-dir", "res"}));
  const char* bare[] = {"mosk", "Kitchen.mosk"};
  EXPECT_EQ(app::restart_command_line(2, const_cast<char**>(bare)), (std::vector<std::string>{"mosk"}));
}

// The program started again holds nothing this run had open but the
// standard streams, whether or not it was opened to close at an exec.
TEST(GuiRestart, TheProgramStartedAgainInheritsNoDescriptors) {
  const int planted = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC
  ASSERT_GE(planted, 3);
  ASSERT_GE(::dup2(planted, 77), 0);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // The shell lists its own descriptors: the standard streams and the
  // folder it reads the list from.
  const platform::Relaunch relaunch("/bin/sh", {"sh", "-c", "for f in /proc/self/fd/*; do printf '%s ' \"${f##*/}\"; done"});
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(out[1], 1);
    relaunch.exec();
    ::_exit(127);
  }
  ::close(out[1]);
  std::string listed;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) listed.append(buf, size_t(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(planted);
  ::close(77);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::vector<int> fds;
  std::istringstream words(listed);
  for (int fd; words >> fd;) fds.push_back(fd);
  ASSERT_GE(fds.size(), 3u) << listed;
  EXPECT_EQ(std::vector<int>(fds.begin(), fds.begin() + 3), (std::vector<int>{0, 1, 2})) << listed;
  EXPECT_LE(fds.size(), 4u) << listed;
  for (int fd : fds) EXPECT_NE(fd, 77) << listed;
}

}  // namespace
}  // namespace mosk::testing
