// The window seam as the headless shell carries it, and what the backend
// does with windows through it: the main window's spec and kept state, and
// the geometry saved at a close request.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "app/app_fixture.h"
#include "app/application.h"
#include "app/main_window.h"
#include "app/mosk_process.h"
#include "app/window_fit.h"
#include "app/window_geometry.h"
#include "config/context.h"

namespace mosk::app {
namespace {

using platform::WindowSpec;

class WindowSeamTest : public testing::AppFixture {
 protected:
  // Fills in the label, title and size only. Everything else keeps its WindowSpec default, so a
  // test sets just the fields it is about.
  static WindowSpec spec(std::string label, std::pair<double, double> size) {
    WindowSpec s;
    s.label = std::move(label);
    s.title = "Fonts";
    s.inner_size = size;
    return s;
  }
  // Creates the folder first, because an ofstream opens a file but makes no directories. Text
  // already in the file is replaced.
  void write_config_file(std::string_view name, std::string_view text) {
    std::filesystem::create_directories(config_dir_);
    std::ofstream(config_dir_ / name) << text;
  }
  std::string config_file(std::string_view name) { return testing::read_text_file(config_dir_ / name); }
};

TEST_F(WindowSeamTest, CreateShowAndFocusAreRecorded) {
  WindowSpec fonts = spec("fonts", {900, 680});
  fonts.min_inner_size = std::pair{720.0, 560.0};
  fonts.owner = "main";
  shell_.create_window(fonts);
  WindowSpec library = spec("library", {1000.5, 700});
  library.position = std::pair{-200.0, 100.0};
  // Turning all four flags off makes each of them show up as a word in the recorded request. The
  // fonts window leaves them at their defaults, and its line mentions none of them.
  library.decorations = library.resizable = library.file_drops = library.visible = false;
  shell_.create_window(library);
  shell_.show_window("library");
  shell_.focus_window("fonts");

  // Whole sizes are recorded without a fraction while 1000.5 keeps its own, and a window without a
  // position is recorded as centred.
  EXPECT_EQ(shell_.requests(), (std::vector<std::string>{
                                   "create-window fonts 900x680 min 720x560 centred owner main",
                                   "create-window library 1000.5x700 at -200,100 undecorated fixed-size no-file-drops hidden",
                                   "show-window library",
                                   "focus-window fonts",
                               }));
  EXPECT_EQ(shell_.created_windows(), (std::vector<WindowSpec>{fonts, library}));
  EXPECT_TRUE(shell_.has_window("fonts"));
  EXPECT_TRUE(shell_.has_window("library"));

  // What the shell refuses, in its own words.
  EXPECT_THROW(shell_.create_window(spec("fonts", {1, 1})), std::runtime_error);  // already open
  EXPECT_THROW(shell_.create_window(spec("attic", {1, 1})), std::runtime_error);  // no window label
  // Closing takes the label out of the open windows, so showing or focusing it afterwards throws.
  shell_.request_close("fonts");
  EXPECT_THROW(shell_.show_window("fonts"), std::runtime_error);
  EXPECT_THROW(shell_.focus_window("fonts"), std::runtime_error);
  // The failure is keyed by the request's name, and its text becomes the message of the exception.
  shell_.set_failure("focus-window", "the window system said no");
  try {
    shell_.focus_window("library");
    // Without this line a focus call that returned normally would skip the catch block and the
    // test would pass.
    ADD_FAILURE() << "focus went through";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the window system said no");
  }
  EXPECT_EQ(shell_.requests().size(), 4u);  // nothing refused was recorded
}

// The caller tries with an owner and, refused, builds the window on its own.
TEST_F(WindowSeamTest, AnOwnerRefusalLetsTheCallerBuildWithoutOwner) {
  WindowSpec library = spec("library", {1000, 700});
  library.owner = "print-preview";  // not open
  EXPECT_THROW(shell_.create_window(library), platform::WindowOwnerRefused);
  EXPECT_FALSE(shell_.has_window("library"));  // the refused call made nothing
  // False says that the window exists but was built without its owner. The throw is absorbed, and
  // the one recorded request carries no owner.
  EXPECT_FALSE(platform::create_owned_window(shell_, library));
  EXPECT_EQ(shell_.requests(), std::vector<std::string>{"create-window library 1000x700 centred"});
  // The label has to be free again before the same window can be created in the next step.
  shell_.request_close("library");

  // This time the owner is an open window, so the refusal comes from the injected failure and not
  // from a missing label.
  shell_.set_failure("owner", "owner refused by the window system");
  library.owner = "main";
  EXPECT_FALSE(platform::create_owned_window(shell_, library));
  EXPECT_EQ(shell_.requests().back(), "create-window library 1000x700 centred");
  EXPECT_TRUE(shell_.has_window("library"));

  shell_.request_close("library");
  // Passing nullopt lifts the failure, and the same spec is then created with its owner.
  shell_.set_failure("owner", std::nullopt);
  EXPECT_TRUE(platform::create_owned_window(shell_, library));
  EXPECT_EQ(shell_.requests().back(), "create-window library 1000x700 centred owner main");

  // Any other failure is no owner refusal: nothing is tried again.
  shell_.request_close("library");
  shell_.set_failure("create-window", "out of windows");
  // The error goes straight to the caller. The last recorded request is still the one from the
  // earlier success, which shows that no attempt without an owner followed.
  EXPECT_THROW(platform::create_owned_window(shell_, library), std::runtime_error);
  EXPECT_FALSE(shell_.has_window("library"));
  EXPECT_EQ(shell_.requests().back(), "create-window library 1000x700 centred owner main");
}

TEST_F(WindowSeamTest, MetricsAndMonitorsAreWhatTheTestSets) {
  EXPECT_EQ(shell_.window_metrics("main"), std::nullopt);  // unset, main has no geometry
  EXPECT_TRUE(shell_.monitors().empty());
  EXPECT_EQ(shell_.window_monitor("main"), std::nullopt);

  WindowSpec fonts = spec("fonts", {900, 680});
  fonts.position = std::pair{2000.0, 40.0};
  shell_.create_window(fonts);
  // No metrics were set for this window, so the shell derives them from the spec at a scale of 1:
  // the same size, and the position as given.
  auto m = shell_.window_metrics("fonts");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->scale_factor, 1.0);
  EXPECT_EQ(m->inner_size, (std::pair<uint32_t, uint32_t>{900, 680}));
  EXPECT_EQ(m->outer_position, (std::pair<int32_t, int32_t>{2000, 40}));

  // The fonts window starts at x = 2000. The left area ends at 1920, so that point falls on the
  // right one.
  const platform::MonitorArea left{1.0, 0, 0, 1920, 1040}, right{2.0, 1920, 0, 3840, 2120};
  shell_.set_monitors({left, right});
  EXPECT_EQ(shell_.window_monitor("fonts")->x, 1920);
  EXPECT_EQ(shell_.window_monitor("main")->x, 0);  // no position: the first

  // The main window's fit goes through the same seam.
  platform::WindowMetrics main;
  main.scale_factor = 1.0;
  main.inner_size = {1280, 800};
  // At (1000, 500) a 1280 x 800 window would reach 2280 and 1300, past the left area's 1920 x
  // 1040. The fit moves it back to 1920 - 1280 = 640 and 1040 - 800 = 240 and keeps the size.
  // Equal inner and outer positions mean that no frame adds to the sum.
  main.inner_position = main.outer_position = std::pair{1000, 500};
  shell_.set_window_metrics("main", main);
  main_window_fit(shell_);
  EXPECT_EQ(shell_.requests().back(), "place-window main min 960x600 size 1280x800 at 640,240");
}

TEST_F(WindowSeamTest, TheCloseRequestOfEachAuxiliaryWindowSavesItsGeometry) {
  const std::pair<const char*, const char*> windows[] = {
      {"fonts", "fonts_window_geometry.json"},
      {"print-preview", "print_preview_geometry.json"},
      {"library", "library_window_geometry.json"},
  };
  for (const auto& [label, file] : windows) {
    SCOPED_TRACE(label);
    // The spec asks for 10 x 10, so the 960 x 720 found in the file can only come from the metrics
    // set below.
    shell_.create_window(spec(label, {10, 10}));
    platform::WindowMetrics m;
    m.scale_factor = 1.5;
    m.inner_size = {1440, 1080};
    m.outer_position = std::pair{-300, 150};
    shell_.set_window_metrics(label, m);
    shell_.request_close(label);
    EXPECT_EQ(config_file(file), R"({"width":960.0,"height":720.0,"x":-200.0,"y":100.0})");
  }
  // What can't be measured is saved as null: the size alone, then nothing.
  shell_.create_window(spec("fonts", {10, 10}));
  // The scale is left unset too and counts as 1, so (40, -20) is saved unchanged.
  platform::WindowMetrics position_only;
  position_only.outer_position = std::pair{40, -20};
  shell_.set_window_metrics("fonts", position_only);
  shell_.request_close("fonts");
  EXPECT_EQ(config_file("fonts_window_geometry.json"), R"({"width":null,"height":null,"x":40.0,"y":-20.0})");
  shell_.create_window(spec("fonts", {10, 10}));
  // The file is written even when nothing can be measured, and its four nulls replace the position
  // saved just before.
  shell_.set_window_metrics("fonts", std::nullopt);
  shell_.request_close("fonts");
  EXPECT_EQ(config_file("fonts_window_geometry.json"), R"({"width":null,"height":null,"x":null,"y":null})");
}

TEST_F(WindowSeamTest, TheMainWindowOpensAsConfiguredThenAsItWasLeft) {
  const config::AppContext context = config::build_application_context();
  // No state file has been written yet, so the size here is the configured one.
  WindowSpec first = main_window_spec(context, shell_);
  EXPECT_EQ(first.label, "main");
  EXPECT_EQ(first.title, "Mosk");
  EXPECT_EQ(first.page, "/index.html");
  EXPECT_EQ(first.inner_size, (std::pair{1280.0, 800.0}));
  EXPECT_EQ(first.min_inner_size, (std::pair{960.0, 600.0}));
  EXPECT_EQ(first.position, std::nullopt);  // centred
  EXPECT_FALSE(first.decorations);
  EXPECT_FALSE(first.file_drops);
  EXPECT_TRUE(first.resizable);
  EXPECT_FALSE(first.maximized);

  // Closed at 1500 x 900 physical pixels on a scale of 1.5, at (30, 60).
  platform::WindowMetrics m;
  m.scale_factor = 1.5;
  m.inner_size = {1500, 900};
  m.outer_position = std::pair{30, 60};
  shell_.set_window_metrics("main", m);
  shell_.request_close("main");
  // Saved in logical units: 1500 / 1.5 = 1000, 900 / 1.5 = 600, 30 / 1.5 = 20 and 60 / 1.5 = 40.
  EXPECT_EQ(config_file("main_window_state.json"), R"({"width":1000.0,"height":600.0,"x":20.0,"y":40.0,"maximized":false})");
  WindowSpec again = main_window_spec(context, shell_);
  EXPECT_EQ(again.inner_size, (std::pair{1000.0, 600.0}));
  EXPECT_EQ(again.position, (std::pair{20.0, 40.0}));

  // Closed maximized: the size it will be restored to stays.
  shell_.open_window("main");
  m.maximized = true;
  // Divided by 1.5 this would be 1920 x 1080. The state file must keep 1000 x 600 instead, or
  // leaving the maximized state would give a window as large as the screen.
  m.inner_size = {2880, 1620};
  shell_.set_window_metrics("main", m);
  shell_.request_close("main");
  again = main_window_spec(context, shell_);
  EXPECT_TRUE(again.maximized);
  EXPECT_EQ(again.inner_size, (std::pair{1000.0, 600.0}));

  // A value that is too small is raised to the minimum, while a value of the wrong type or text
  // that does not parse brings back the configured size.
  const std::pair<const char*, std::pair<double, double>> files[] = {
      {R"({"width":300,"height":200})", {960, 600}},  // never below the minimum
      {R"({"width":"wide"})", {1280, 800}},
      {"not json", {1280, 800}},
  };
  for (const auto& [text, size] : files) {
    SCOPED_TRACE(text);
    write_config_file("main_window_state.json", text);
    EXPECT_EQ(main_window_spec(context, shell_).inner_size, size);
  }
}

// The window and dialog commands go to the shell; the headless one answers
// none of them.
TEST(WindowCommands, TheShellAnswersThemOrTheyAreUnavailable) {
  testing::TempDir dir("window-commands");
  const config::AppContext context = config::build_application_context();
  // Shows the three outcomes of the hook: a returned value answers the command, an exception fails
  // it with its own text, and nullopt leaves it unanswered, which the application reports as not
  // available.
  struct Answering : platform::HeadlessShell {
    using HeadlessShell::HeadlessShell;
    std::optional<Json> answer_window_command(std::string_view key, const Json& args,
                                              std::string_view window) override {
      if (key == "plugin:window|title") return std::string(window) + " " + args.value("x", "");
      if (key == "plugin:window|close") throw std::runtime_error("the window is gone");
      return std::nullopt;
    }
  } shell(dir.path(), dir.path(), nullptr);
  Application app(context, shell, [](int) {});
  // Turns the callback interface into a blocking call. The callback refers to a promise on this
  // stack frame, and waiting on the future keeps the frame alive until the answer has come.
  auto call = [&](std::string key, std::string window) {
    std::promise<std::pair<bool, Json>> p;
    app.invoke({std::move(key), Json{{"x", "y"}}, std::move(window)},
               [&](bool ok, Json value) { p.set_value({ok, std::move(value)}); });
    return p.get_future().get();
  };
  EXPECT_EQ(call("plugin:window|title", "fonts"), (std::pair<bool, Json>{true, "fonts y"}));
  EXPECT_EQ(call("plugin:window|close", "main"), (std::pair<bool, Json>{false, "the window is gone"}));
  EXPECT_EQ(call("plugin:dialog|open", "main"),
            (std::pair<bool, Json>{false, "plugin:dialog|open is not available in the headless shell"}));
  EXPECT_EQ(call("plugin:window|set_size", "main").first, false);  // refused by the table first
}

}  // namespace
}  // namespace mosk::app
