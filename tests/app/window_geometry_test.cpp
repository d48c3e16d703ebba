/*
 * Checks that a window's measured size and position survive the trip into its JSON file and back.
 * Capturing divides the physical pixel metrics by the scale factor, saving writes the logical
 * numbers to a file that belongs to that window type, and loading reads them back. Text that is
 * missing or malformed loads as a geometry with no fields set.
 */
#include "app/window_geometry.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/mosk_process.h"
#include "app/recording_shell.h"

namespace mosk::app {
namespace {

using testing::RecordingShell;
using testing::TempDir;

TEST(WindowGeometry, RoundTripAtScaleOneAndAHalf) {
  TempDir dir("geometry");
  RecordingShell shell(dir.path() / "config");
  platform::WindowMetrics m;
  m.scale_factor = 1.5;
  // At a scale of 1.5, 1440 x 1080 becomes 960 x 720 and (-300, 150) becomes (-200, 100).
  m.inner_size = {1440, 1080};
  m.outer_position = {-300, 150};
  shell.metrics = m;
  auto g = capture_window_geometry<AuxWindow::Library>(m);
  save_geometry(shell, g);
  EXPECT_EQ(testing::read_text_file(dir.path() / "config" / "library_window_geometry.json"),
            R"({"width":960.0,"height":720.0,"x":-200.0,"y":100.0})");
  EXPECT_EQ(load_geometry<AuxWindow::Library>(shell), (LibraryGeometry{960.0, 720.0, -200.0, 100.0}));
  EXPECT_EQ(load_geometry<AuxWindow::Fonts>(shell), FontsGeometry{});  // another window's file

  m.outer_position.reset();  // the position can't be read at the close request
  m.scale_factor.reset();    // nor the scale: 1 is used
  save_geometry(shell, capture_window_geometry<AuxWindow::Fonts>(m));
  EXPECT_EQ(testing::read_text_file(dir.path() / "config" / "fonts_window_geometry.json"),
            R"({"width":1440.0,"height":1080.0,"x":null,"y":null})");
}

TEST(WindowGeometry, FileTable) {
  TempDir dir("geometry-files");
  RecordingShell shell(dir.path());
  using G = PreviewGeometry;
  // An unknown key is ignored and a whole number is read as a double. A duplicate key, a quoted
  // number, text after the object or a short array empties the whole result.
  const std::pair<const char*, G> cases[] = {
      {R"({"width":900})", G{900.0, {}, {}, {}}},
      {R"({"y":80.5,"x":112,"height":null,"maximized":true})", G{{}, {}, 112.0, 80.5}},
      {"[800, 600, null, null]", G{800.0, 600.0, {}, {}}},
      {"[800, 600]", G{}},
      {R"({"width":900,"width":800})", G{}},
      {R"({"width":"900"})", G{}},
      {R"({"width":900} x)", G{}},
      {"", G{}},
      {" {\"x\": -5} \n", G{{}, {}, -5.0, {}}},
  };
  auto path = dir.path() / "print_preview_geometry.json";
  EXPECT_EQ(load_geometry<AuxWindow::Preview>(shell), G{});  // no file
  for (auto& [text, want] : cases) {
    std::ofstream(path, std::ios::trunc) << text;
    EXPECT_EQ(load_geometry<AuxWindow::Preview>(shell), want) << text;
  }
  // JSON has no NaN, so it is written as null, just like an absent value.
  save_geometry(shell, G{1040.0, std::nan(""), {}, 0.1});
  EXPECT_EQ(testing::read_text_file(path), R"({"width":1040.0,"height":null,"x":null,"y":0.1})");
}

}  // namespace
}  // namespace mosk::app
