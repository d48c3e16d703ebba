// fonts_window_open on the headless shell: the hand-over of the mode, the
// refresh of an open window, and the size, place and owner of a new one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/window_events.h"
#include "support/harness.h"

namespace mosk::testing {
namespace {

namespace fs = std::filesystem;

class FontsWindowTest : public HarnessTest {
 protected:
  // The size is in physical pixels: 2560x1600 at scale 2.0 stands for a logical 1280x800.
  void main_measures(uint32_t width, uint32_t height, double scale) {
    platform::WindowMetrics m;
    m.scale_factor = scale;
    m.inner_size = std::pair{width, height};
    shell().set_window_metrics("main", m);
  }
  void saved(const std::string& json) {
    fs::create_directories(config_dir());
    std::ofstream(config_dir() / "fonts_window_geometry.json") << json;
  }
  // Returns the value whether the call succeeded or failed, so tests compare it with either the
  // window's label or the error text.
  Json open(const std::string& mode) { return call("fonts_window_open", {{"mode", mode}}).value; }
  Json take() { return ok("fonts_window_take_mode"); }
};

TEST_F(FontsWindowTest, ANewWindowIsSizedFromTheMainWindowOrItsSavedGeometry) {
  struct Case {
    uint32_t width, height;
    double scale;
    std::string saved;  // "" for none
    std::string created;
  };
  // Without saved geometry, 1920x1080 gives 65% of the width and 75% of the height, 1248x810. The
  // same shares of 1280x800 would be 832x600, but 900x680 is expected. A saved 500x400 is raised
  // to the minimum 720x560; a place without `y` is ignored and the window centred, though its size
  // still counts; unreadable text acts like no file.
  const std::vector<Case> cases = {
      {2560, 1600, 2.0, "", "create-window fonts 900x680 min 720x560 centred owner main"},
      {1920, 1080, 1.0, "", "create-window fonts 1248x810 min 720x560 centred owner main"},
      {1920, 1080, 1.0, R"({"width":500,"height":400,"x":30,"y":40})",
       "create-window fonts 720x560 min 720x560 at 30,40 owner main"},
      {1920, 1080, 1.0, R"({"width":1000.5,"height":700,"x":30})",
       "create-window fonts 1000.5x700 min 720x560 centred owner main"},
      {1920, 1080, 1.0, "not json", "create-window fonts 1248x810 min 720x560 centred owner main"},
  };
  for (const Case& c : cases) {
    // The cases share one configuration folder, so the previous case's file has to go first.
    fs::remove(config_dir() / "fonts_window_geometry.json");
    if (!c.saved.empty()) saved(c.saved);
    main_measures(c.width, c.height, c.scale);
    ASSERT_EQ(open("browse"), "fonts");
    const auto requests = shell().requests();
    // Requests pile up over the cases, so only the last three are compared; the size check keeps
    // the iterator arithmetic in range.
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(requests.end() - 3, requests.end()),
              (std::vector<std::string>{c.created, "show-window fonts", "focus-window fonts"}))
        << c.saved;
    EXPECT_EQ(shell().created_windows().back().title, "Mosk Fonts");
    // Without this the next case would find the window open and merely focus it.
    shell().request_close("fonts");
  }
  EXPECT_TRUE(take_events().empty()) << "a new window takes its mode as it starts";
}

TEST_F(FontsWindowTest, AnOpenWindowIsRefreshedAndKeepsItsPlace) {
  main_measures(1920, 1080, 1.0);
  ASSERT_EQ(open("apply"), "fonts");
  const size_t before = shell().requests().size();
  take_events();
  EXPECT_EQ(open("browse"), "fonts");
  // The event carries no mode. It only tells the open window to fetch it, which take() does below.
  EXPECT_EQ(take_events(), (std::vector<Emitted>{{"fonts:mode-refresh", nullptr}}));
  const auto requests = shell().requests();
  EXPECT_EQ(std::vector<std::string>(requests.begin() + before, requests.end()),
            std::vector<std::string>{"focus-window fonts"});
  // `apply` was never taken, so `browse` has replaced it. Taking empties the slot, hence the null
  // that follows.
  EXPECT_EQ(take(), "browse") << "the latest mode wins";
  EXPECT_EQ(take(), nullptr);

  shell().set_failure("focus-window", "no focus");
  EXPECT_EQ(open("apply:heading"), "focus existing fonts window: no focus");
}

// The mode is stored before any work on the window, so it can still be taken whichever later step
// fails.
TEST_F(FontsWindowTest, FailuresKeepTheModeStored) {
  shell().request_close("main");
  EXPECT_EQ(open("apply:heading"), "main window not found");
  EXPECT_EQ(take(), "apply:heading");

  // The reopened main window has no metrics yet, so measuring it is the step that fails.
  shell().open_window("main");
  EXPECT_EQ(open("browse"), "read main inner_size: the window can't be measured");
  main_measures(1920, 1080, 1.0);
  shell().set_failure("create-window", "refused");
  EXPECT_EQ(open("browse"), "build parented fonts window: refused");
  // A set failure stays until cleared; with creation working again, the call gets as far as
  // showing the window.
  shell().set_failure("create-window", std::nullopt);
  shell().set_failure("show-window", "hidden");
  EXPECT_EQ(open("browse"), "show fonts window: hidden");
  EXPECT_EQ(take(), "browse");
}

TEST_F(FontsWindowTest, ARefusedOwnerOpensTheWindowOnItsOwn) {
  main_measures(1920, 1080, 1.0);
  shell().set_failure("owner", "no owner here");
  EXPECT_EQ(open("browse"), "fonts");
  // The same size and steps as with an owner, only without `owner main` in the creation request.
  EXPECT_EQ(shell().requests(), (std::vector<std::string>{"create-window fonts 1248x810 min 720x560 centred",
                                                          "show-window fonts", "focus-window fonts"}));
}

TEST_F(FontsWindowTest, ClosingTheWindowSavesItsGeometry) {
  shell().set_window_event_listener([this](std::string_view window, const platform::WindowEvent& e) {
    app::handle_window_event(states(), shell(), window, e);
  });
  main_measures(1920, 1080, 1.0);
  open("browse");
  platform::WindowMetrics m;
  // Geometry is saved in logical units: at scale 2.0, 1600x1200 becomes 800x600 and the place
  // 100,60 becomes 50,30.
  m.scale_factor = 2.0;
  m.inner_size = std::pair{1600u, 1200u};
  m.outer_position = std::pair{100, 60};
  shell().set_window_metrics("fonts", m);
  // The close request reaches the listener connected above, which writes the file, so the metrics
  // must be set before it.
  shell().request_close("fonts");
  std::ifstream in(config_dir() / "fonts_window_geometry.json");
  EXPECT_EQ(Json::parse(in), (Json{{"width", 800.0}, {"height", 600.0}, {"x", 50.0}, {"y", 30.0}}));
  EXPECT_FALSE(shell().has_window("fonts"));
}

}  // namespace
}  // namespace mosk::testing
