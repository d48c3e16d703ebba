// The windows of the windowed shell on a real display: the main window as
// configured, an auxiliary window at its saved geometry, closing, and the
// window seam's refusals.
#include <fstream>
#include <thread>

#include "app/launch.h"
#include "app/main_window.h"
#include "app/window_geometry.h"
#include "gui/gui_fixture.h"
#include "print_preview/save.h"
#include "util/files.h"

namespace mosk::testing {
namespace {

using namespace std::chrono_literals;

std::string file_text(const std::filesystem::path& p) { return read_file(p).value_or("(missing)"); }

TEST_F(GuiTest, TheMainWindowPaintsItsPageAt1280x800) {
  open_main();
  const auto painted = shell_->first_paint("main");
  ASSERT_TRUE(painted);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*painted).count();
  RecordProperty("first_paint_ms", std::to_string(ms));
  std::cout << "[figure] " << (wayland() ? "weston" : "Xvfb") << ": start to first paint of main " << ms << " ms\n";

  GtkWindow* win = shell_->gtk_window("main");
  EXPECT_FALSE(gtk_window_get_decorated(win));
  cairo_surface_t* page = snapshot("main");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(page), 1280);
  EXPECT_EQ(cairo_image_surface_get_height(page), 800);
  EXPECT_EQ(pixel(page, 640, 600), kPageBackground);
  cairo_surface_destroy(page);

  auto m = shell_->window_metrics("main");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->inner_size, (std::pair<uint32_t, uint32_t>{1280, 800}));
  if (wayland()) {
    // Wayland tells no client where its windows are.
    EXPECT_EQ(m->inner_position, std::nullopt);
    EXPECT_EQ(m->outer_position, std::nullopt);
  } else {
    // Centred on the 1920 x 1080 screen, and on the screen as painted.
    ASSERT_TRUE(m->inner_position);
    EXPECT_EQ(*m->inner_position, (std::pair<int32_t, int32_t>{320, 140}));
    const auto seen = screen_pixels({{320 + 640, 140 + 600}, {320 + 1279, 140 + 799}}, [](const auto& px) {
      return px[0] == kPageBackground && px[1] == kPageBackground;
    });
    EXPECT_EQ(seen, (std::vector<Rgb>{kPageBackground, kPageBackground}));
  }

  // It can't be made smaller than its minimum.
  gtk_window_resize(win, 500, 300);
  pump_for(300ms);
  int width = 0, height = 0;
  gtk_window_get_size(win, &width, &height);
  EXPECT_GE(width, 960);
  EXPECT_GE(height, 600);
}

TEST_F(GuiTest, AnAuxiliaryWindowOpensAtItsSavedGeometryAndItsCloseSavesItXOnly) {
  if (wayland()) GTEST_SKIP() << "Wayland neither sets nor reports positions";
  std::filesystem::create_directories(config_dir_);
  std::ofstream(config_dir_ / "library_window_geometry.json") << R"({"width":900,"height":700,"x":150,"y":120})";
  open_main();
  const auto saved = app::load_geometry<app::AuxWindow::Library>(*shell_);
  platform::WindowSpec spec;
  spec.label = "library";
  spec.title = "Library";
  spec.inner_size = {*saved.width, *saved.height};
  spec.position = std::pair{*saved.x, *saved.y};
  spec.owner = "main";
  open(spec);

  auto m = shell_->window_metrics("library");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->inner_size, (std::pair<uint32_t, uint32_t>{900, 700}));
  EXPECT_EQ(m->outer_position, (std::pair<int32_t, int32_t>{150, 120}));
  // On the screen: its page where the main window is not, the bare screen
  // just outside it. The screen shows the frame a moment after the page
  // painted it.
  const auto seen = screen_pixels({{155, 125}, {145, 115}}, [](const auto& px) { return px[0] == kPageBackground; });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], kPageBackground);
  EXPECT_NE(seen[1], kPageBackground);

  // Moved and resized, then closed: the file holds where it was left.
  gtk_window_move(shell_->gtk_window("library"), 200, 90);
  gtk_window_resize(shell_->gtk_window("library"), 800, 600);
  ASSERT_TRUE(pump_until([&] {
    auto now = shell_->window_metrics("library");
    return now && now->outer_position == std::pair<int32_t, int32_t>{200, 90} &&
           now->inner_size == std::pair<uint32_t, uint32_t>{800, 600};
  }));
  shell_->request_close("library");
  EXPECT_FALSE(shell_->has_window("library"));
  EXPECT_EQ(file_text(config_dir_ / "library_window_geometry.json"),
            R"({"width":800.0,"height":600.0,"x":200.0,"y":90.0})");
}

TEST_F(GuiTest, ClosingTheMainWindowClosesTheLibraryAndKeepsTheirGeometry) {
  open_main();
  platform::WindowSpec library;
  library.label = "library";
  library.inner_size = {700, 500};
  library.owner = "main";
  open(library);
  shell_->request_close("main");
  EXPECT_FALSE(shell_->has_window("main"));
  EXPECT_FALSE(shell_->has_window("library"));
  const std::string expected_position = wayland() ? R"("x":null,"y":null)" : R"("x":610.0,"y":290.0)";
  EXPECT_EQ(file_text(config_dir_ / "library_window_geometry.json"),
            R"({"width":700.0,"height":500.0,)" + expected_position + "}");
  const std::string main_position = wayland() ? R"("x":null,"y":null)" : R"("x":320.0,"y":140.0)";
  EXPECT_EQ(file_text(config_dir_ / "main_window_state.json"),
            R"({"width":1280.0,"height":800.0,)" + main_position + R"(,"maximized":false})");
}

TEST_F(GuiTest, TheSeamRefusesInTheShellsOwnWords) {
  open_main();
  platform::WindowSpec fonts;
  fonts.label = "fonts";
  fonts.owner = "print-preview";
  EXPECT_THROW(shell_->create_window(fonts), platform::WindowOwnerRefused);
  EXPECT_FALSE(shell_->has_window("fonts"));
  fonts.owner.reset();
  fonts.visible = false;
  shell_->create_window(fonts);  // built without the owner
  EXPECT_TRUE(shell_->has_window("fonts"));
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(shell_->gtk_window("fonts"))));
  shell_->show_window("fonts");
  shell_->focus_window("fonts");
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(shell_->gtk_window("fonts"))));

  platform::WindowSpec again;
  again.label = "main";
  EXPECT_THROW(shell_->create_window(again), std::runtime_error);
  again.label = "attic";
  EXPECT_THROW(shell_->create_window(again), std::runtime_error);
  EXPECT_THROW(shell_->show_window("print-preview"), std::runtime_error);
  EXPECT_THROW(shell_->focus_window("library"), std::runtime_error);

  auto monitors = shell_->monitors();
  ASSERT_FALSE(monitors.empty());
  if (!wayland()) {
    EXPECT_EQ(monitors[0].width, 1920u);
    EXPECT_EQ(monitors[0].height, 1080u);
  }
}

// A thread other than the main one waits for the main thread; the main
// thread itself never waits for itself.
TEST_F(GuiTest, WorkersPostAndWaitTheMainThreadRunsAtOnce) {
  open_main();
  std::optional<platform::WindowMetrics> from_worker;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    from_worker = shell_->window_metrics("main");
    done = true;
  });
  ASSERT_TRUE(pump_until([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(from_worker, shell_->window_metrics("main"));
}

TEST_F(GuiTest, TheEndOfAPageProcessIsReported) {
  open_main();
  std::vector<std::string> reports;
  shell_->set_window_event_listener([&](std::string_view window, const platform::WindowEvent& e) {
    if (auto* ended = std::get_if<platform::WebProcessTerminated>(&e))
      reports.push_back(std::string(window) + " " + ended->reason);
  });
  webkit_web_view_terminate_web_process(shell_->webview("main"));
  ASSERT_TRUE(pump_until([&] { return !reports.empty(); }));
  EXPECT_EQ(reports, std::vector<std::string>{"main terminated-by-api"});
}

// The save dialog a worker asks for, answered as a user would.
TEST_F(GuiTest, TheSaveDialogAnswersThePathPicked) {
  open_main();
  std::filesystem::create_directories(dir_.path() / "out");
  std::optional<platform::DialogPick> picked;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    platform::SaveDialog d{"Save PDF", dir_.path() / "out" / "plan.pdf", {{"PDF", {"pdf"}}}, "main"};
    picked = shell_->pick_save_file(d);
    done = true;
  });
  GtkWidget* dialog = file_dialog();
  ASSERT_NE(dialog, nullptr);
  pump_for(200ms);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(pump_until([&] { return done.load(); }));
  worker.join();
  ASSERT_TRUE(picked);
  EXPECT_EQ(std::get<std::filesystem::path>(*picked), dir_.path() / "out" / "plan.pdf");
}

// The print preview's proposed name is a file name only: one holding "/"
// is proposed whole, its "/" shown as the look-alike U+2215 that a file
// name can hold, and no starting folder is made of its first part.
TEST_F(GuiTest, TheSaveDialogProposesANameWithASlashWhole) {
  open_main();
  std::atomic<bool> done{false};
  std::thread worker([&] {
    platform::SaveDialog d;
    d.default_path = std::filesystem::path(print_preview::proposed_file_name("Gnr 12/345"));
    (void)shell_->pick_save_file(d);
    done = true;
  });
  GtkWidget* dialog = file_dialog();
  ASSERT_NE(dialog, nullptr);
  pump_for(200ms);
  gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
  gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
  EXPECT_STREQ(name, "Gnr 12\u2215345.pdf");
  EXPECT_FALSE(folder != nullptr && std::filesystem::path(folder).filename() == "Gnr 12") << folder;
  g_free(name);
  g_free(folder);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(pump_until([&] { return done.load(); }));
  worker.join();
}

// A second launch shows and focuses the main window, but leaves a minimised
// one minimised. The bare Xvfb has no window manager: the window is
// minimised as a window manager does it, by unmapping it.
TEST_F(GuiTest, ASecondLaunchLeavesAMinimisedMainWindowMinimisedXOnly) {
  if (wayland()) GTEST_SKIP() << "Wayland has its own test";
  open_main();
  unmap_x("main");
  ASSERT_TRUE(pump_until([&] { return invoke("main", "plugin:window|is_minimized") == PageAnswer{true, true}; }, 5s));

  app::handle_second_launch(app_->states(), *shell_, std::vector<std::string>{"mosk"}, "/");
  pump_for(500ms);
  EXPECT_FALSE(x_mapped("main"));
  EXPECT_EQ(invoke("main", "plugin:window|is_minimized"), (PageAnswer{true, true}));

  // Brought forward by the page itself, it comes back.
  EXPECT_EQ(invoke("main", "plugin:window|set_focus"), (PageAnswer{true, nullptr}));
  ASSERT_TRUE(pump_until([&] { return invoke("main", "plugin:window|is_minimized") == PageAnswer{true, false}; }, 5s));
}

// Wayland tells a client nothing of its window being minimised: the window
// the page minimised counts as minimised until it is brought forward.
TEST_F(GuiTest, ASecondLaunchLeavesAMinimisedMainWindowMinimisedOnWayland) {
  if (!wayland()) GTEST_SKIP() << "X has its own test";
  open_main();
  EXPECT_EQ(invoke("main", "plugin:window|minimize"), (PageAnswer{true, nullptr}));
  EXPECT_EQ(invoke("main", "plugin:window|is_minimized"), (PageAnswer{true, true}));
  app::handle_second_launch(app_->states(), *shell_, std::vector<std::string>{"mosk"}, "/");
  pump_for(300ms);
  EXPECT_EQ(invoke("main", "plugin:window|is_minimized"), (PageAnswer{true, true}));
  EXPECT_EQ(invoke("main", "plugin:window|set_focus"), (PageAnswer{true, nullptr}));
  EXPECT_EQ(invoke("main", "plugin:window|is_minimized"), (PageAnswer{true, false}));
}

}  // namespace
}  // namespace mosk::testing
