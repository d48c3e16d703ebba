// The library window through the commands and the headless shell standing
// in for the window system: its size and place, the fall-backs, the texts
// of its failures, and its close with the saved geometry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/library_window.h"
#include "app/window_events.h"
#include "app/window_geometry.h"
#include "support/harness.h"
#include "util/files.h"

namespace mosk::app {
namespace {

using platform::MonitorArea;
using platform::WindowMetrics;

// Fixture that runs commands against the headless shell and feeds the shell's window events to
// handle_window_event, as the program would. Without that listener a close would reach no handler,
// and neither the saved geometry nor the closed event could be tested.
class LibraryWindowTest : public testing::HarnessTest {
 protected:
  void SetUp() override {
    shell().set_window_event_listener([this](std::string_view window, const platform::WindowEvent& e) {
      handle_window_event(states(), shell(), window, e);
    });
  }
  // The main window's content at (x, y), w x h, scale 1, on one wide screen.
  void measured_main(int32_t x = 100, int32_t y = 50, uint32_t w = 1600, uint32_t h = 1000) {
    // Scale 1 makes physical and logical sizes equal, so the numbers in the tests can be added
    // directly. Inner and outer position are the same, which means a window without a frame
    // offset.
    WindowMetrics m;
    m.scale_factor = 1.0;
    m.inner_size = {w, h};
    m.inner_position = m.outer_position = std::pair(x, y);
    shell().set_window_metrics("main", m);
    shell().set_monitors({MonitorArea{1.0, 0, 0, 3840, 2160}});
  }
  // Expects exactly one window. If there is none, the check is recorded and an empty spec is
  // returned, because back() on an empty vector is undefined.
  platform::WindowSpec created() {
    auto all = shell().created_windows();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? platform::WindowSpec{} : all.back();
  }
  std::vector<std::string> requests() { return shell().requests(); }
};

TEST_F(LibraryWindowTest, FirstOpenSitsRightOfTheMainWindow) {
  measured_main();
  EXPECT_EQ(ok("library_window_open"), "library");
  const auto spec = created();
  EXPECT_EQ(spec.inner_size, (std::pair(448.0, 900.0)));
  // The left edge is the main window's right edge, 100 + 1600 = 1700, and the top is level with
  // its content at 50.
  EXPECT_EQ(spec.position, (std::pair(1700.0, 50.0)));
  EXPECT_EQ(spec.owner, "main");
  EXPECT_FALSE(spec.decorations);
  EXPECT_FALSE(spec.visible);
  EXPECT_EQ(spec.title, "Mosk Desk");
  EXPECT_EQ(requests(), (std::vector<std::string>{
                            "create-window library 448x900 min 320x420 at 1700,50 owner main undecorated hidden",
                            "place-window library min 320x420 size 448x900 at 1700,50", "show-window library",
                            "focus-window library"}));

  // A second open only focuses.
  EXPECT_EQ(ok("library_window_open"), "library");
  EXPECT_EQ(shell().created_windows().size(), 1u);
  EXPECT_EQ(requests().back(), "focus-window library");
}

TEST_F(LibraryWindowTest, SavedGeometryIsClampedAndAPointOffEveryMonitorIsDropped) {
  measured_main(3000, 0);
  // The size 300 x 300 is raised to the minimum 320 x 420. The point lies on no monitor, so the
  // place beside the main window is used: 3000 + 1600 = 4600, pulled back to 3840 - 320 = 3520.
  save_geometry(shell(), LibraryGeometry{300, 300, -5000, -5000});
  ok("library_window_open");
  const auto spec = created();
  EXPECT_EQ(spec.inner_size, (std::pair(320.0, 420.0)));
  // At the right edge of the work area, not beyond it.
  EXPECT_EQ(spec.position, (std::pair(3840.0 - 320.0, 0.0)));
}

TEST_F(LibraryWindowTest, SavedPointOnAMonitorIsUsedAsItIs) {
  measured_main();
  save_geometry(shell(), LibraryGeometry{500, 600, 20, 30});
  ok("library_window_open");
  EXPECT_EQ(created().position, (std::pair(20.0, 30.0)));
  // A saved point is given when the window is created, and no separate placing request may follow
  // it.
  for (const auto& r : requests()) EXPECT_FALSE(r.starts_with("place-window")) << r;
}

TEST_F(LibraryWindowTest, RefusedParentBuildsWithout) {
  measured_main();
  shell().set_failure("owner", "no owner here");
  EXPECT_EQ(ok("library_window_open"), "library");
  EXPECT_FALSE(created().owner);
}

TEST_F(LibraryWindowTest, FailuresAnswerBareTexts) {
  // No metrics have been set at this point, so reading the main window fails before any window is
  // built. The order of the steps in this test matters.
  EXPECT_EQ(err("library_window_open"), "read main inner_size: window geometry not available");
  measured_main();
  shell().set_failure("create-window", "no display");
  EXPECT_EQ(err("library_window_open"), "build parented library window: no display");
  shell().set_failure("create-window", std::nullopt);
  shell().set_failure("show-window", "X");
  // The window was already built when showing it failed, and it is kept. The next open therefore
  // takes the path for an existing window, which is why its error speaks of focusing.
  EXPECT_EQ(err("library_window_open"), "show library window: X");
  EXPECT_TRUE(shell().has_window("library"));  // left hidden
  shell().set_failure("focus-window", "busy");
  EXPECT_EQ(err("library_window_open"), "focus existing library window: busy");
}

TEST_F(LibraryWindowTest, CloseSavesTheGeometryAndTellsTheMainWindow) {
  // Closing a window that is not open succeeds and sends no event.
  EXPECT_EQ(ok("library_window_close"), nullptr);
  EXPECT_TRUE(take_events().empty());

  measured_main();
  ok("library_window_open");
  // Drops the events of the opening, so that the list compared below holds those of the close
  // alone.
  take_events();
  EXPECT_EQ(ok("library_window_close"), nullptr);
  EXPECT_FALSE(shell().has_window("library"));
  EXPECT_EQ(take_events(), (std::vector<testing::Emitted>{{"library:closed", nullptr}}));
  EXPECT_EQ(load_geometry<AuxWindow::Library>(shell()), (LibraryGeometry{448, 900, 1700, 50}));
}

TEST(LibraryWindowClamp, SizesAndPositions) {
  using library_window::clamp_window_position;
  using library_window::clamp_window_size;
  const WindowRect monitor{0, 0, 1280, 800};
  // Zero and negative sizes count as unset and give way to the default 400 x 600.
  EXPECT_EQ(clamp_window_size({0, -1, {}, {}}, 400, 600, 320, 420, std::nullopt), (std::pair(400.0, 600.0)));
  EXPECT_EQ(clamp_window_size({200, 5000, {}, {}}, 400, 600, 320, 420, std::nullopt), (std::pair(320.0, 5000.0)));
  EXPECT_EQ(clamp_window_size({2000, 100, {}, {}}, 400, 600, 320, 420, monitor), (std::pair(1280.0, 420.0)));
  // Where the monitor is smaller than the minimum, the minimum wins and the window may extend past
  // the monitor.
  EXPECT_EQ(clamp_window_size({2000, 2000, {}, {}}, 400, 600, 320, 420, WindowRect{0, 0, 300, 300}),
            (std::pair(320.0, 420.0)));
  // Right of the main window would be 1180, but 1180 + 360 = 1540 exceeds 1280, so x becomes 1280
  // - 360 = 920. The height 900 does not fit into 800 either, and y stays at the top edge, 0, not
  // at -100.
  EXPECT_EQ(clamp_window_position({0, 0, 1180, 700}, monitor, 360, 900), (std::pair(920.0, 0.0)));
  EXPECT_EQ(clamp_window_position({10, 20, 100, 100}, std::nullopt, 360, 900), (std::pair(110.0, 20.0)));
}

}  // namespace
}  // namespace mosk::app
