// What the window system does for the page: the system menu of a window
// without a title bar, a drag of files out of a window, and the drag's
// events on a window that takes file drops. The pointer and the keyboard
// are driven through XTEST, so these run under X only: the bare Xvfb has no
// window manager, so the menu is our own and no window can be maximized.
#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cstdio>

#include "gui/gui_fixture.h"
#include "images/codec.h"
#include "json/writer.h"
#include "platform/system_menu.h"

namespace mosk::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace menu = platform::system_menu;

struct MenuEntry {
  std::string label;
  bool enabled;
  bool operator==(const MenuEntry&) const = default;
};
void PrintTo(const MenuEntry& e, std::ostream* os) { *os << e.label << (e.enabled ? "" : " (greyed)"); }

class GuiNative : public GuiTest {
 protected:
  GtkWidget* wait_menu() {
    EXPECT_TRUE(pump_until([&] { return shell_->open_system_menu() != nullptr; }, 5s));
    GtkWidget* m = shell_->open_system_menu();
    if (m != nullptr) pump_until([&] { return gtk_widget_get_mapped(m); }, 5s);
    return m;
  }
  static std::vector<MenuEntry> entries(GtkWidget* m) {
    std::vector<MenuEntry> out;
    GList* children = gtk_container_get_children(GTK_CONTAINER(m));
    for (GList* c = children; c != nullptr; c = c->next) {
      if (GTK_IS_SEPARATOR_MENU_ITEM(c->data)) continue;
      out.push_back({gtk_menu_item_get_label(GTK_MENU_ITEM(c->data)), bool(gtk_widget_get_sensitive(GTK_WIDGET(c->data)))});
    }
    g_list_free(children);
    return out;
  }
  // Where the menu's top-left corner is on the screen.
  static std::pair<int, int> menu_origin(GtkWidget* m) {
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(m)), &x, &y);
    return {x, y};
  }
  // The middle of a menu item on the screen.
  static std::pair<int, int> item_centre(GtkWidget* m, const std::string& label) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(m));
    std::pair<int, int> at{-1, -1};
    for (GList* c = children; c != nullptr; c = c->next) {
      GtkWidget* item = GTK_WIDGET(c->data);
      if (GTK_IS_SEPARATOR_MENU_ITEM(item) || label != gtk_menu_item_get_label(GTK_MENU_ITEM(item))) continue;
      GtkWidget* top = gtk_widget_get_toplevel(m);
      int x = 0, y = 0, ox = 0, oy = 0;
      gtk_widget_translate_coordinates(item, top, 0, 0, &x, &y);
      gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
      GtkAllocation a{};
      gtk_widget_get_allocation(item, &a);
      at = {ox + x + a.width / 2, oy + y + a.height / 2};
    }
    g_list_free(children);
    return at;
  }
  std::vector<std::string> close_requests;
  void watch_closes() {
    shell_->set_window_event_listener([this](std::string_view window, const platform::WindowEvent& e) {
      if (std::holds_alternative<platform::CloseRequested>(e)) close_requests.emplace_back(window);
    });
  }
};

TEST_F(GuiNative, TheSystemMenuOpensAtTheCornerAndAtTheCursorXOnly) {
  if (wayland()) GTEST_SKIP() << "Wayland reports no positions";
  open_main();
  watch_closes();
  const auto metrics = shell_->window_metrics("main");
  ASSERT_TRUE(metrics && metrics->outer_position);
  const auto corner = *metrics->outer_position;  // (320, 140): centred, no frame

  // Alt+Space: at the window's corner. The command has answered before the
  // menu shows.
  EXPECT_EQ(invoke("main", "window_show_system_menu", {{"atCursor", false}}), (PageAnswer{true, nullptr}));
  GtkWidget* m = wait_menu();
  ASSERT_NE(m, nullptr);
  // A window that is not maximized: Restore greyed, the rest offered.
  EXPECT_EQ(entries(m), (std::vector<MenuEntry>{{"Restore", false},
                                                {"Move", true},
                                                {"Size", true},
                                                {"Minimize", true},
                                                {"Maximize", true},
                                                {"Close", true}}));
  EXPECT_EQ(menu_origin(m), corner);

  // Escape closes it and does nothing else.
  key(GDK_KEY_Escape);
  ASSERT_TRUE(pump_until([&] { return shell_->open_system_menu() == nullptr; }, 5s));
  pump_for(200ms);
  EXPECT_TRUE(close_requests.empty());
  EXPECT_TRUE(shell_->has_window("main"));
  EXPECT_EQ(shell_->window_metrics("main"), metrics);

  // A right click on the title bar: at the cursor.
  pointer_to(700, 300);
  EXPECT_EQ(invoke("main", "window_show_system_menu", {{"atCursor", true}}), (PageAnswer{true, nullptr}));
  m = wait_menu();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(menu_origin(m), (std::pair<int, int>{700, 300}));

  // Close goes through the close request: the main window's close handling
  // saves its state.
  const auto close_at = item_centre(m, "Close");
  ASSERT_GE(close_at.first, 0);
  pointer_to(close_at.first, close_at.second);
  button(1, true);
  button(1, false);
  ASSERT_TRUE(pump_until([&] { return !shell_->has_window("main"); }, 5s));
  EXPECT_EQ(close_requests, std::vector<std::string>{"main"});
}

// Without a window manager no window can be maximized here: the greying of
// a maximized window's menu is the plan's.
TEST(SystemMenuPlan, GreysAsTheWindowIs) {
  const auto normal = menu::plan(false, false, menu::Point{5, 6}, menu::Point{1, 2});
  EXPECT_EQ(normal.items, (std::array<menu::ItemState, 4>{menu::ItemState{menu::kRestore, false},
                                                         {menu::kMove, true},
                                                         {menu::kSize, true},
                                                         {menu::kMaximize, true}}));
  EXPECT_EQ(normal.anchor, (menu::Point{1, 2}));
  const auto maximized = menu::plan(true, true, menu::Point{5, 6}, menu::Point{1, 2});
  EXPECT_EQ(maximized.items, (std::array<menu::ItemState, 4>{menu::ItemState{menu::kRestore, true},
                                                            {menu::kMove, false},
                                                            {menu::kSize, false},
                                                            {menu::kMaximize, false}}));
  EXPECT_EQ(maximized.anchor, (menu::Point{5, 6}));
  EXPECT_EQ(menu::plan(false, true, std::nullopt, menu::Point{1, 2}).anchor, std::nullopt);  // not shown
}

// A small opaque PNG, as the interface hands over an item's image.
Json png_bytes() {
  std::vector<uint8_t> rgba(32 * 32 * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = 200;
    rgba[i + 1] = 40;
    rgba[i + 2] = 40;
    rgba[i + 3] = 255;
  }
  Json bytes = Json::array();
  for (uint8_t b : images::encode_png_rgba(rgba.data(), 32, 32)) bytes.push_back(int(b));
  return bytes;
}

class GuiDrag : public GuiNative {
 protected:
  // A window of 600 x 400 with its top-left corner at (x, 100).
  void open_at(const std::string& label, double x) {
    platform::WindowSpec spec;
    spec.label = label;
    spec.inner_size = {600, 400};
    spec.position = std::pair{x, 100.0};
    open(spec);
  }
  // The library window at (100, 100), its prepared drag.
  void open_library() {
    open_main();
    open_at("library", 100);
    PageAnswer prepared = invoke("library", "drag_out_prepare",
                                 {{"imageBytes", png_bytes()}, {"payloadJson", R"({"kind":"asset","payload":{"id":"a1"}})"}});
    ASSERT_TRUE(prepared.ok) << prepared.value.dump();
    thumb = prepared.value["thumb_path"].get<std::string>();
    preview = prepared.value["preview_path"].get<std::string>();
  }
  // Presses in the library window and starts the drag from the page, whose
  // call answers when the drag ends (window.dragEnd).
  void start_drag() {
    pointer_to(300, 300);
    button(1, true);
    eval("library", "window.dragEnd = null; window.__MOSK__.invoke('plugin:drag|start_drag', {item: [" +
                        json::write_json(thumb) + "], image: " + json::write_json(preview) +
                        "}).then((r) => { window.dragEnd = r; }, (e) => { window.dragEnd = {error: e}; }); return 1;");
  }
  Json drag_end() {
    Json end;
    pump_until(
        [&] {
          end = eval("library", "return window.dragEnd;");
          return !end.is_null();
        },
        10s);
    return end;
  }
  std::string thumb, preview;
};

TEST_F(GuiDrag, ACancelledDragReportsItsEndAndItsFolderIsCleanedUpXOnly) {
  if (wayland()) GTEST_SKIP() << "Wayland has no seat to drag with";
  open_library();
  const fs::path folder = fs::path(thumb).parent_path();
  ASSERT_TRUE(fs::is_directory(folder));
  start_drag();
  pointer_to(320, 320);
  pointer_to(360, 340);
  key(GDK_KEY_Escape);
  button(1, false);
  const Json end = drag_end();
  EXPECT_EQ(end.value("result", ""), "cancelled") << end.dump();
  ASSERT_TRUE(end.contains("cursorPos")) << end.dump();
  EXPECT_EQ(end["cursorPos"], (Json{{"x", 360.0}, {"y", 340.0}}));

  EXPECT_EQ(invoke("library", "drag_out_cleanup", {{"thumbPath", thumb}}), (PageAnswer{true, nullptr}));
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(GuiDrag, ADragOntoAnAuxiliaryWindowReportsItsEventsXOnly) {
  if (wayland()) GTEST_SKIP() << "Wayland has no seat to drag with";
  open_library();
  open_at("print-preview", 900);

  struct Seen {
    platform::DragDropEvent::Kind kind;
    std::vector<fs::path> paths;
    double x, y;
  };
  std::vector<Seen> seen;
  shell_->set_window_event_listener([&](std::string_view window, const platform::WindowEvent& e) {
    if (window != "print-preview") return;
    if (auto* d = std::get_if<platform::DragDropEvent>(&e)) seen.push_back({d->kind, d->paths, d->x, d->y});
  });

  start_drag();
  for (int x = 320; x <= 1100; x += 60) pointer_to(x, 250);
  pointer_to(1100, 250);
  pointer_to(1120, 260);
  ASSERT_TRUE(pump_until([&] {
    return std::any_of(seen.begin(), seen.end(),
                       [](const Seen& s) { return s.kind == platform::DragDropEvent::Kind::Over; });
  }, 5s));
  button(1, false);
  const Json end = drag_end();
  EXPECT_EQ(end.value("result", ""), "dropped") << end.dump();

  ASSERT_GE(seen.size(), 3u);
  using Kind = platform::DragDropEvent::Kind;
  EXPECT_EQ(seen.front().kind, Kind::Enter);
  EXPECT_EQ(seen.front().paths, std::vector<fs::path>{thumb});
  const int s = gtk_widget_get_scale_factor(GTK_WIDGET(shell_->gtk_window("print-preview")));
  const Seen& drop = seen.back();
  EXPECT_EQ(drop.kind, Kind::Drop);
  EXPECT_EQ(drop.paths, std::vector<fs::path>{thumb});
  // Physical pixels from the top-left of the web content at (900, 100).
  EXPECT_EQ(drop.x, (1120 - 900) * s);
  EXPECT_EQ(drop.y, (260 - 100) * s);
  for (size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i].kind, Kind::Over) << i;
  std::printf("[figure] drag onto print-preview: %zu events, drop at (%.0f, %.0f) physical px, scale %d\n",
              seen.size(), drop.x, drop.y, s);
  EXPECT_EQ(invoke("library", "drag_out_cleanup", {{"thumbPath", thumb}}), (PageAnswer{true, nullptr}));
}

// The hover events as the pages hear them from the application's own
// listener, for a drag from the library window into the fonts window beside
// it: each window's entry at the position of the drag's first move there, and
// the library window's leave before the fonts window's entry, so the hover
// goes on over the second window.
TEST_F(GuiDrag, HoverFollowsTheDragFromWindowToWindowXOnly) {
  if (wayland()) GTEST_SKIP() << "Wayland has no seat to drag with";
  open_library();
  open_at("fonts", 700);
  eval("main", R"JS(
    window.heard = [];
    for (const name of ['library:asset_hover', 'library:asset_hover_end', 'library:asset_dropped'])
      window.__MOSK__.listen(name, (e) => window.heard.push([e.event, e.payload?.x ?? null, e.payload?.y ?? null]));
    return 1;)JS");

  start_drag();
  for (int x : {320, 400, 500}) pointer_to(x, 250);
  for (int x : {720, 800, 900}) pointer_to(x, 250 + (x == 900 ? 10 : 0));
  button(1, false);
  EXPECT_EQ(drag_end().value("result", ""), "dropped");
  ASSERT_TRUE(pump_until([&] { return eval("main", "return window.heard.length;").get<int>() > 0 &&
                                      eval("main", "return window.heard.at(-1)[0];") == "library:asset_dropped"; },
                         5s));
  const Json heard = eval("main", "return window.heard;");

  const double s = gtk_widget_get_scale_factor(GTK_WIDGET(shell_->gtk_window("fonts")));
  ASSERT_GE(heard.size(), 3u) << heard.dump();
  EXPECT_EQ(heard.back(), (Json{"library:asset_dropped", 200 * s, 160 * s})) << heard.dump();
  EXPECT_EQ(heard[heard.size() - 2], (Json{"library:asset_hover_end", nullptr, nullptr})) << heard.dump();
  // Over the fonts window, after the library window's leave: a hover at
  // each move, the entry's included.
  size_t left = heard.size() - 2;
  while (left > 0 && heard[left - 1][0] != "library:asset_hover_end") --left;
  ASSERT_GT(left, 0u) << "the library window was never left: " << heard.dump();
  const Json over_fonts(heard.begin() + static_cast<std::ptrdiff_t>(left), heard.end() - 2);
  EXPECT_EQ(over_fonts, (Json{{"library:asset_hover", 20 * s, 150 * s},
                              {"library:asset_hover", 100 * s, 150 * s},
                              {"library:asset_hover", 200 * s, 160 * s}}))
      << heard.dump();
  // Over the library window before it: hovers only, none at the corner.
  for (size_t i = 0; i + 1 < left; ++i) {
    EXPECT_EQ(heard[i][0], "library:asset_hover") << i << " " << heard.dump();
    EXPECT_NE(heard[i], (Json{"library:asset_hover", 0.0, 0.0})) << i << " " << heard.dump();
  }
  EXPECT_EQ(invoke("library", "drag_out_cleanup", {{"thumbPath", thumb}}), (PageAnswer{true, nullptr}));
}

// A drag starts only from a press whose button is still held: one begun
// from a click already let go would stick to the pointer.
TEST_F(GuiDrag, AStartWithNoButtonHeldIsRefusedXOnly) {
  if (wayland()) GTEST_SKIP() << "Wayland has no seat to press with";
  open_library();
  pointer_to(300, 300);
  button(1, true);
  button(1, false);
  EXPECT_EQ(invoke("library", "plugin:drag|start_drag", {{"item", {thumb}}, {"image", preview}}),
            (PageAnswer{false, "no button held in library to start the drag from"}));
}

// A press let go in one window does not start a drag while the button is
// held over another: the press the drag would start from is over.
TEST_F(GuiDrag, AStartFromAWindowWhosePressWasLetGoIsRefusedWhileAnotherIsPressedXOnly) {
  if (wayland()) GTEST_SKIP() << "Wayland has no seat to press with";
  open_library();  // the main window shows beside it, to the right and below
  pointer_to(300, 300);
  button(1, true);
  button(1, false);
  pointer_to(1200, 700);
  button(1, true);
  EXPECT_EQ(invoke("library", "plugin:drag|start_drag", {{"item", {thumb}}, {"image", preview}}),
            (PageAnswer{false, "no button held in library to start the drag from"}));
  button(1, false);
  // Its own press, held, starts it as before.
  start_drag();
  pointer_to(320, 320);
  pointer_to(360, 340);
  key(GDK_KEY_Escape);
  button(1, false);
  const Json end = drag_end();
  EXPECT_TRUE(end.contains("result") && !end.contains("error")) << end.dump();
}

}  // namespace
}  // namespace mosk::testing
