// The print preview window through print_preview_open and the headless
// shell: the size a new window asks for, the hand-over of the snapshot, the
// refresh of an open window, the failure texts and the saved geometry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/handover.h"
#include "app/preview_window.h"
#include "app/window_events.h"
#include "app/window_geometry.h"
#include "support/harness.h"

namespace mosk::app {
namespace {

using platform::WindowMetrics;

// Runs print_preview_open against the headless shell. The window listener set here passes the
// shell's events to handle_window_event, which is how closing a window in a test reaches the code
// that saves its geometry.
class PreviewWindowTest : public testing::HarnessTest {
 protected:
  void SetUp() override {
    shell().set_window_event_listener([this](std::string_view window, const platform::WindowEvent& e) {
      handle_window_event(states(), shell(), window, e);
    });
  }
  // Sizes are physical pixels, as in the metrics of a real window; the backend divides by the
  // scale. Inner and outer position are equal, so there is no frame offset.
  void main_of(uint32_t w, uint32_t h, double scale = 1.0) {
    WindowMetrics m;
    m.scale_factor = scale;
    m.inner_size = {w, h};
    m.inner_position = m.outer_position = std::pair(0, 0);
    shell().set_window_metrics("main", m);
  }
  Json open(std::string snapshot = "{\"mode\":\"products\"}") {
    return ok("print_preview_open", Json{{"snapshot", std::move(snapshot)}});
  }
  // Taking empties the slot, so a second call without a new open in between gives nothing.
  std::optional<std::string> taken() { return take_preview_snapshot(states().preview_snapshot); }
};

// A new window gets three quarters of the main window's logical size, but at least 800x600.
// 2560x1600 at scale 2 is 1280x800 logical and gives 960x600; 1000x700 would give 750x525 and is
// raised to 800x600.
TEST_F(PreviewWindowTest, NewWindowSizeFromTheMainWindow) {
  struct Case {
    uint32_t w, h;
    double scale;
    std::string request;
  };
  const std::vector<Case> cases = {
      {2560, 1600, 2.0, "create-window print-preview 960x600 min 800x600 centred owner main"},
      {1920, 1080, 1.0, "create-window print-preview 1440x810 min 800x600 centred owner main"},
      {1000, 700, 1.0, "create-window print-preview 800x600 min 800x600 centred owner main"},
  };
  for (const auto& c : cases) {
    // Each case needs a harness of its own: in a shared one the second open would find the preview
    // already there and only refresh it, with no create request to compare.
    testing::Harness h;
    WindowMetrics m;
    m.scale_factor = c.scale;
    m.inner_size = {c.w, c.h};
    h.shell().set_window_metrics("main", m);
    EXPECT_EQ(h.ok("print_preview_open", Json{{"snapshot", "s"}}), "print-preview");
    const auto requests = h.shell().requests();
    ASSERT_EQ(requests.size(), 3u) << c.request;
    EXPECT_EQ(requests[0], c.request);
    EXPECT_EQ(requests[1], "show-window print-preview");
    EXPECT_EQ(requests[2], "focus-window print-preview");
    const auto spec = h.shell().created_windows().at(0);
    EXPECT_EQ(spec.title, "Mosk Print Preview");
    EXPECT_EQ(spec.page, "/index.html");
    EXPECT_TRUE(h.take_events().empty());  // a new window takes the snapshot itself
  }
}

// A saved size replaces the one derived from the main window, with a lower limit of 640x480:
// 600x400 becomes 640x480. The minimum asked for stays 800x600 all the same. A saved position
// counts only when both x and y are there.
TEST_F(PreviewWindowTest, SavedGeometry) {
  main_of(1920, 1080);
  save_geometry(shell(), PreviewGeometry{600, 400, 10, std::nullopt});
  open();
  auto spec = shell().created_windows().at(0);
  EXPECT_EQ(spec.inner_size, (std::pair(640.0, 480.0)));
  EXPECT_EQ(spec.min_inner_size, (std::pair(800.0, 600.0)));
  EXPECT_FALSE(spec.position);  // x without y: centred

  // Close first, then save: closing writes the window's own geometry and would overwrite values
  // saved before it. The close also makes the next open build a new window, the second in
  // created_windows.
  shell().request_close("print-preview");
  save_geometry(shell(), PreviewGeometry{900, 700, 10, 20});
  open();
  spec = shell().created_windows().at(1);
  EXPECT_EQ(spec.inner_size, (std::pair(900.0, 700.0)));
  EXPECT_EQ(spec.position, (std::pair(10.0, 20.0)));
}

// With the window open, a second call replaces the stored snapshot, sends the refresh event and
// asks for focus; the page then fetches the snapshot with print_preview_take_snapshot, which
// answers null once it has been taken.
TEST_F(PreviewWindowTest, SecondOpenRefreshesAndFocusesOnly) {
  main_of(1920, 1080);
  open("first");
  EXPECT_EQ(taken(), "first");
  // Requests pile up over the test, so only those after this count belong to the second open.
  const size_t before = shell().requests().size();
  EXPECT_EQ(open("second"), "print-preview");
  EXPECT_EQ(take_events(), (std::vector<testing::Emitted>{{"print-preview:snapshot-refresh", nullptr}}));
  const auto requests = shell().requests();
  EXPECT_EQ(std::vector<std::string>(requests.begin() + static_cast<long>(before), requests.end()),
            (std::vector<std::string>{"focus-window print-preview"}));
  EXPECT_EQ(shell().created_windows().size(), 1u);
  EXPECT_EQ(ok("print_preview_take_snapshot"), "second");
  EXPECT_EQ(ok("print_preview_take_snapshot"), nullptr);
}

// The snapshot is stored before the main window is looked up, so it is still there after the open
// has failed. Each later step puts its own prefix before the shell's reason.
TEST_F(PreviewWindowTest, FailuresAnswerBareTextsAndKeepTheSnapshot) {
  shell().request_close("main");
  EXPECT_EQ(err("print_preview_open", Json{{"snapshot", "kept"}}), "main window not found");
  EXPECT_EQ(taken(), "kept");

  shell().open_window("main");
  shell().set_window_metrics("main", std::nullopt);
  EXPECT_EQ(err("print_preview_open", Json{{"snapshot", "s"}}), "read main inner_size: window geometry not available");
  main_of(1920, 1080);
  shell().set_failure("create-window", "no display");
  EXPECT_EQ(err("print_preview_open", Json{{"snapshot", "s"}}), "build parented preview window: no display");
  shell().set_failure("create-window", std::nullopt);
  // The window is already created when showing it fails, and it stays. The next open therefore
  // takes the path of an existing window, which does not ask for show: the failure set here is
  // still in force, yet the answer names the focus step.
  shell().set_failure("show-window", "X");
  EXPECT_EQ(err("print_preview_open", Json{{"snapshot", "s"}}), "show preview window: X");
  shell().set_failure("focus-window", "busy");
  EXPECT_EQ(err("print_preview_open", Json{{"snapshot", "s"}}), "focus existing preview: busy");
}

// An owner the shell refuses is no failure of the command: the window is built without one and the
// answer is the usual label.
TEST_F(PreviewWindowTest, RefusedOwnerBuildsWithout) {
  main_of(1920, 1080);
  shell().set_failure("owner", "no owner here");
  EXPECT_EQ(open(), "print-preview");
  EXPECT_FALSE(shell().created_windows().at(0).owner);
}

TEST_F(PreviewWindowTest, CloseWritesTheGeometryFile) {
  main_of(1920, 1080);
  open();
  shell().request_close("print-preview");
  EXPECT_TRUE(std::filesystem::exists(config_dir() / "print_preview_geometry.json"));
  // The size is the one the window was opened with, three quarters of 1920x1080. It was opened
  // centred without a position, so x and y are absent.
  EXPECT_EQ(load_geometry<AuxWindow::Preview>(shell()), (PreviewGeometry{1440, 810, std::nullopt, std::nullopt}));
}

// The reason is translated from the hyphenated word to the name used in the text; a word outside
// the table, the empty one included, becomes unknown_reason.
TEST(PreviewWindowProcessFailure, NamesKindAndReason) {
  using preview_window::process_failure_text;
  const std::string prefix = "print-preview WebView2 ProcessFailed: kind=1 (render_process_exited), reason=";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"crashed", "crashed"},
      {"exceeded-memory-limit", "out_of_memory"},
      {"terminated-by-api", "terminated"},
      {"something-new", "unknown_reason"},
      {"", "unknown_reason"},
  };
  for (const auto& [reason, name] : cases) EXPECT_EQ(process_failure_text({reason}), prefix + name) << reason;
}

}  // namespace
}  // namespace mosk::app
