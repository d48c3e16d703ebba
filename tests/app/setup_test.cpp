/*
 * Checks what start-up does with a shell, using RecordingShell in place of a desktop. The setup
 * tests fill hooks or leave them empty, run setup once per shell and then look at the recorded
 * calls, the handlers left in the shell and the log on standard error. The tables after them cover
 * the pure functions that translate menu ids and fit a rectangle to the work area, and the last
 * test runs the fit with window and monitor metrics.
 */
#include "app/setup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/launch.h"
#include "app/recording_shell.h"
#include "app/window_fit.h"
#include "error/app_error.h"
#include "platform/scheme_tool.h"

namespace mosk::app {
namespace {

using testing::RecordingShell;

// Three of the hooks throw, two an AppError and one a plain std::runtime_error, and the steps
// after them must still run. The search hook throws before it records anything, which is why it is
// missing from the expected order.
TEST(Setup, StepsRunInOrderAndFailuresDoNotStopThem) {
  state::AppStates states;
  RecordingShell shell;
  std::vector<std::string> order;
  SetupHooks hooks;
  hooks.open_overhead_tasks = [&](state::AppStates&, platform::Shell&) {
    order.push_back("overhead");
    throw AppError::invalid("cannot resolve app config dir: none");
  };
  hooks.open_pdf_text_cache = [&](state::AppStates&, platform::Shell&) { order.push_back("pdf"); };
  hooks.open_global_search = [&](state::AppStates&, platform::Shell&) { throw std::runtime_error("disk on fire"); };
  // The calls list is still empty here only if the scheme has not been registered yet. Were the
  // servers started later, the other text would be recorded and the comparison of the order would
  // fail. The cast holds because setup hands on the shell it was given.
  hooks.start_loopback_servers = [&](state::AppStates&, platform::Shell& s) {
    order.push_back(static_cast<RecordingShell&>(s).calls.empty() ? "servers" : "servers after register?");
  };
  hooks.open_local_inbox = [&](state::AppStates&, platform::Shell&) {
    order.push_back("inbox");
    throw AppError::io_other("locked");
  };
  hooks.spawn_clip_poller = [&](state::AppStates&, platform::Shell&) { order.push_back("poller"); };
  hooks.clear_drag_out = [&](state::AppStates&, platform::Shell&) { order.push_back("drag-out"); };
  EXPECT_TRUE(absent_steps(hooks).empty());
  shell.register_failures = {"xdg-mime: No such file or directory"};

  setup(states, shell, hooks, std::vector<std::string>{"mosk"});
  EXPECT_EQ(order, (std::vector<std::string>{"overhead", "pdf", "servers", "inbox", "poller", "drag-out"}));
  // Compared before the menu handler is used, since emitting an event adds to calls too.
  EXPECT_EQ(shell.calls, std::vector<std::string>{"register mosk"});
  ASSERT_TRUE(shell.menu_handler);
  shell.menu_handler("file:print");
  // Ids are matched with letter case, so this one sends nothing and the count of events stays at
  // one.
  shell.menu_handler("File:print");
  ASSERT_EQ(shell.events.size(), 1u);
  EXPECT_EQ(shell.events[0], (std::pair<std::string, Json>{"menu:print", nullptr}));
}

// The scheme's registration says nothing, whatever it answers: an instance
// with a configuration folder of its own skipping it on purpose, a machine
// without the tool, a tool that fails.
TEST(Setup, TheSchemeRegistrationSaysNothing) {
  for (const std::string& reason : {std::string(platform::kSchemeRegistrationOff),
                                   std::string("xdg-mime: No such file or directory"),
                                   std::string("xdg-mime exited with status 3")}) {
    state::AppStates states;
    RecordingShell shell;
    shell.register_failures = {reason};
    ::testing::internal::CaptureStderr();
    setup(states, shell, SetupHooks{}, std::vector<std::string>{"mosk"});
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Only these words are looked for, so other steps are free to write to the log.
    EXPECT_EQ(log.find("[deep-link]"), std::string::npos) << reason << "\n" << log;
    EXPECT_EQ(log.find("scheme"), std::string::npos) << reason << "\n" << log;
  }
}

// The caption colour has no counterpart on this desktop: passed over
// silently, like any failure of that step.
TEST(Setup, TheCaptionColourStepSaysNothing) {
  state::AppStates states;
  RecordingShell shell;
  // The step must have a main window to work on, or its silence would prove nothing.
  ASSERT_TRUE(shell.has_window("main"));
  ::testing::internal::CaptureStderr();
  setup(states, shell, SetupHooks{}, std::vector<std::string>{"mosk"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("caption"), std::string::npos) << log;
}

// Setup gives the shell the handler of project files dropped on the main
// window's page.
TEST(Setup, InstallsTheDropOpenHandler) {
  testing::TempDir dir("drop-open");
  const std::string project = dir.file("house.mosk");
  std::ofstream(project) << "x";
  state::AppStates states;
  RecordingShell shell;
  setup(states, shell, SetupHooks{}, std::vector<std::string>{"mosk"});
  ASSERT_TRUE(shell.drop_open);
  // The handler takes the page's message as JSON text and the dropped paths separately; the path
  // goes out as the event's payload.
  shell.drop_open(R"({"moskDropOpen":true})", std::vector<std::string>{project});
  ASSERT_EQ(shell.events.size(), 1u);
  EXPECT_EQ(shell.events[0], (std::pair<std::string, Json>{"file:open-path", project}));
}

// The names come in the order of the steps, with the search store between the PDF cache and the
// servers.
TEST(Setup, EmptyHooksAreNamed) {
  EXPECT_EQ(absent_steps(SetupHooks{}),
            (std::vector<std::string>{"overhead-tasks store", "PDF text cache", "global search store",
                                      "loopback servers", "library inbox", "clip poller", "drag-out folder"}));
}

// A known id has its "file:" replaced by "menu:". Known means an exact match: another letter case,
// a trailing space or an id that is not forwarded, such as file:quit, gives no event.
TEST(MenuForwarding, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"file:new", "menu:new"},
      {"file:save_as_template", "menu:save_as_template"},
      {"file:manage_templates", "menu:manage_templates"},
      {"file:show_recent", "menu:show_recent"},
      {"file:quit", nullptr},
      {"FILE:NEW", nullptr},
      {"file:new ", nullptr},
  };
  for (auto [id, event] : cases) {
    auto got = menu_event(id);
    if (event == nullptr) EXPECT_FALSE(got) << id;
    else EXPECT_EQ(got, std::optional<std::string_view>(event)) << id;
  }
}

// No value means that the window may stay as it is. Otherwise it is moved and, only if larger than
// the area, shrunk. At x 900 with width 800 it would end at 1700, past 1280, so x becomes 1280 -
// 800 = 480; likewise y is 680 - 500 = 180. A window of 1600x900 is cut to the full 1280x680 at
// the origin.
TEST(MainWindowFit, FitTable) {
  WorkArea area{0, 0, 1280, 680};
  struct Case {
    WindowRect window;
    std::optional<WindowRect> fitted;
  };
  const Case cases[] = {
      {{100, 100, 800, 500}, std::nullopt},
      {{-0.5, 0, 1280.5, 680.5}, std::nullopt},  // half a pixel over is fine
      {{-0.6, 0, 800, 500}, WindowRect{0, 0, 800, 500}},
      {{900, 400, 800, 500}, WindowRect{480, 180, 800, 500}},
      {{-2000, -50, 1600, 900}, WindowRect{0, 0, 1280, 680}},
  };
  for (const auto& c : cases) EXPECT_EQ(fit_to_work_area(c.window, area), c.fitted) << diagnostic(c.window);
  EXPECT_EQ(diagnostic(WindowRect{1.5, -2, 800, 600}), "WindowRect { x: 1.5, y: -2.0, width: 800.0, height: 600.0 }");
}

// The fit works in logical pixels: at scale 2 the content is 900x700 at (500, 100), too big for
// the 900x600 monitor, so it becomes 900x600 at (0, 0). The frame offset is (1000 - 990, 200 -
// 140) / 2 = (5, 30), and the position passed on is that of the frame, hence (-5, -30).
TEST(MainWindowFit, PlacesAHalfOffscreenWindowOnASmallMonitor) {
  RecordingShell shell;
  platform::WindowMetrics m;
  m.scale_factor = 2.0;
  m.inner_position = {1000, 200};
  m.outer_position = {990, 140};
  m.inner_size = {1800, 1400};
  shell.metrics = m;
  shell.monitor = platform::MonitorArea{2.0, 0, 0, 1800, 1200};  // 900 x 600 logical
  main_window_fit(shell);
  ASSERT_EQ(shell.placed.size(), 1u);
  auto& p = shell.placed[0];
  EXPECT_EQ(p.min_size, (std::pair<double, double>{900, 600}));
  EXPECT_EQ(p.size, (std::pair<double, double>{900, 600}));
  EXPECT_EQ(p.position, (std::pair<double, double>{-5, -30}));  // the frame offset taken off

  // A maximized window is left alone, so the number of placements does not grow.
  m.maximized = true;
  shell.metrics = m;
  main_window_fit(shell);
  EXPECT_EQ(shell.placed.size(), 1u);
}

}  // namespace
}  // namespace mosk::app
