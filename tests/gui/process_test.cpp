// The windowed program's ways out as a page and the desktop take them: a
// page's exit and restart and a termination signal save the main window's
// size, position and maximized state and end the event loop; a restart's
// command line and the exec that starts the program again; the real program
// restarting itself, with nothing left of the runs before; a granted key
// the shell does not provide names this shell.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "app/run.h"
#include "gui/program_fixture.h"
#include "json/value.h"
#include "json/writer.h"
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

// --- The real program restarting itself ---------------------------------

// The children of process `pid` and the state letter of each ("Z": ended,
// not yet waited for).
std::vector<std::pair<pid_t, char>> children_of(pid_t pid) {
  std::vector<std::pair<pid_t, char>> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t end = line.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream rest(line.substr(end + 1));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent && parent == pid) children.emplace_back(std::stoi(name), state);
  }
  return children;
}

class GuiRestartedProgram : public GuiProgram {
 protected:
  std::vector<pid_t> zombies() const {
    std::vector<pid_t> out;
    for (auto [pid, state] : children_of(program_))
      if (state == 'Z') out.push_back(pid);
    return out;
  }
};

// Each restart replaces the process in place; what the run before it
// started (WebKit's network and web processes) ends and is waited for, so
// no child is left a zombie, however often the program restarts.
TEST_F(GuiRestartedProgram, ThreeRestartsLeaveNoZombieChildren) {
  start_program();
  InspectedPage page = inspect();
  size_t first_children = 0;
  for (int run = 0; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ASSERT_TRUE(page.connect(60s)) << "the main page was never listed by the inspector";
    ASSERT_TRUE(pump_until([&] { return page.evaluate("typeof window.__MOSK__") == Json("object"); }, 30s));
    ASSERT_TRUE(running());
    // The helpers of the runs before end a moment after it and are gone:
    // no zombie, and no more children than the first run had.
    if (run == 0) first_children = children_of(program_).size();
    std::vector<pid_t> left;
    size_t children = 0;
    pump_until([&] {
      left = zombies();
      children = children_of(program_).size();
      return left.empty() && children <= first_children;
    }, 20s);
    EXPECT_EQ(left, std::vector<pid_t>{});
    EXPECT_LE(children, first_children);
    if (run == 3) break;
    page.send("window.__MOSK__.invoke('plugin:process|restart')");
    ASSERT_TRUE(page.wait_closed(30s));
  }
  ASSERT_EQ(::kill(program_, SIGTERM), 0);
  int status = 0;
  ASSERT_TRUE(pump_until([&] { return ::waitpid(program_, &status, WNOHANG) == program_; }, 30s));
  program_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace mosk::testing
