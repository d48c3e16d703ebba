#pragma once
// One windowed shell with the real application on it, in a scratch folder,
// on this process's display server. The test's thread is the shell's main
// thread: waiting means turning the event loop until something holds.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/application.h"
#include "config/context.h"
#include "gui/display_server.h"
#include "gui/gtk_shell.h"
#include "json/value.h"
#include "support/temp_dir.h"

namespace mosk::testing {

struct PageAnswer {
  bool ok = false;
  Json value;
  bool operator==(const PageAnswer&) const = default;
};
inline void PrintTo(const PageAnswer& a, std::ostream* os) { *os << (a.ok ? "ok " : "err ") << a.value.dump(); }

// An RGB pixel as 0xRRGGBB.
using Rgb = uint32_t;
// The stand-in page's background.
inline constexpr Rgb kPageBackground = 0xf6f3ee;

class GuiTest : public ::testing::Test {
 protected:
  GuiTest();
  ~GuiTest() override;

  static const config::AppContext& context();
  bool wayland() const { return display_server().kind() == DisplayServer::Kind::Weston; }

  // Turns the event loop until `done` holds or the time is up; returns
  // whether it holds.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));
  void pump_for(std::chrono::milliseconds time);

  // Opens the main window as start-up does and waits for its first paint.
  void open_main();
  void open(const platform::WindowSpec& spec);
  void wait_painted(std::string_view label);

  // Runs `body` (the statements of an async function) in the window's page;
  // its result as JSON. Throws std::runtime_error when it fails.
  Json eval(std::string_view label, const std::string& body);
  // A call through the page's bridge.
  PageAnswer invoke(std::string_view label, const std::string& cmd, const Json& args = Json::object());

  // The desktop's file dialog once it shows, or null when none shows in
  // time.
  GtkWidget* file_dialog();

  // What the page shows, as the webview paints it.
  cairo_surface_t* snapshot(std::string_view label);
  static Rgb pixel(cairo_surface_t* image, int x, int y);
  // Pixels of the screen (X only), read until `shown` holds of them or the
  // time is up: the screen shows a frame a moment after the page painted it.
  std::vector<Rgb> screen_pixels(const std::vector<std::pair<int, int>>& points,
                                 const std::function<bool(const std::vector<Rgb>&)>& shown);

  // The real pointer and keyboard (X only, through XTEST): each waits until
  // the server has the event and lets the loop see it.
  void pointer_to(int x, int y);
  void button(unsigned number, bool down);
  void key(unsigned keysym);
  // A key pressed and held, or let go.
  void key_state(unsigned keysym, bool down);
  // Printable ASCII typed key by key, Shift held where a character needs it.
  void type_text(std::string_view text);
  // Where a window of any program on this display shows (X only): the first
  // top-level window mapped whose role (WM_WINDOW_ROLE) is `role`, or none.
  std::optional<GdkRectangle> x_window_with_role(std::string_view role);
  // The window as a window manager minimises it, unmapped (X only); and
  // whether the X server shows it mapped.
  void unmap_x(std::string_view label);
  bool x_mapped(std::string_view label);

  // Runs a program; its standard output, and its exit status in `status`.
  static std::string run_program(const std::vector<std::string>& argv, int* status);

  TempDir dir_{"gui"};
  std::filesystem::path config_dir_ = dir_.path() / "config";
  std::unique_ptr<gui::GtkShell> shell_;
  std::unique_ptr<app::Application> app_;
};

}  // namespace mosk::testing
