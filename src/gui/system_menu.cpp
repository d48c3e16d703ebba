// The system menu of a window whose title bar the page draws itself. The
// window manager's own menu where it offers one; otherwise a menu of ours
// with the same items, greyed as the plan says, acting through GTK. Close
// goes through the window's close request, so its close handling runs.
#include "gui/shell_impl.h"
#include "platform/system_menu.h"

namespace mosk::gui {

namespace {

namespace menu = platform::system_menu;

struct MenuItem {
  uint32_t command;
  const char* label;
};
constexpr MenuItem kItems[] = {
    {menu::kRestore, "Restore"}, {menu::kMove, "Move"},         {menu::kSize, "Size"},
    {menu::kMinimize, "Minimize"}, {menu::kMaximize, "Maximize"}, {menu::kClose, "Close"},
};

struct Chosen {
  GtkShell::Impl* impl;
  std::string label;
  uint32_t command;
};

// Acts on the window after the menu has gone, from the event loop.
void act(GtkShell::Impl& impl, const std::string& label, uint32_t command) {
  Window* w = impl.find(label);
  if (w == nullptr) return;
  GtkWindow* win = GTK_WINDOW(w->window);
  int x = 0, y = 0;
  if (GdkDevice* device = pointer_device()) gdk_device_get_position(device, nullptr, &x, &y);
  switch (command) {
    case menu::kRestore: gtk_window_unmaximize(win); break;
    case menu::kMove: gtk_window_begin_move_drag(win, 1, x, y, GDK_CURRENT_TIME); break;
    case menu::kSize: gtk_window_begin_resize_drag(win, GDK_WINDOW_EDGE_SOUTH_EAST, 1, x, y, GDK_CURRENT_TIME); break;
    case menu::kMinimize: gtk_window_iconify(win); break;
    case menu::kMaximize: gtk_window_maximize(win); break;
    case menu::kClose: impl.close(label); break;
    default: break;
  }
}

void on_item(GtkMenuItem*, gpointer data) {
  const auto* chosen = static_cast<const Chosen*>(data);
  GtkShell::Impl* impl = chosen->impl;
  impl->main.post([impl, label = chosen->label, command = chosen->command] { act(*impl, label, command); });
}

void on_deactivate(GtkMenuShell* shell, gpointer data) {
  auto* impl = static_cast<GtkShell::Impl*>(data);
  if (impl->system_menu == GTK_WIDGET(shell)) impl->system_menu = nullptr;
  // The chosen item is activated after the menu is deactivated: it goes a
  // turn of the loop later.
  GtkWidget* widget = GTK_WIDGET(shell);
  g_idle_add(
      [](gpointer w) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(w));
        g_object_unref(w);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(widget));
}

// The press the menu opens for: the command runs from the loop, without an
// event of its own. Null without a pointer.
GdkEvent* menu_trigger(GdkWindow* gdk, const menu::Point& anchor) {
  GdkDevice* device = pointer_device();
  if (device == nullptr) return nullptr;
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  event->button.window = GDK_WINDOW(g_object_ref(gdk));
  event->button.button = 3;
  event->button.time = GDK_CURRENT_TIME;
  event->button.x_root = anchor.first;
  event->button.y_root = anchor.second;
  gdk_event_set_device(event, device);
  return event;
}

}  // namespace

void GtkShell::Impl::show_system_menu(Window& w, bool at_cursor) {
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  if (gdk == nullptr) return;
  std::optional<menu::Point> cursor, corner;
  int ox = 0, oy = 0;
  if (!wayland) {
    gdk_window_get_origin(gdk, &ox, &oy);
    if (GdkDevice* device = pointer_device()) {
      int x = 0, y = 0;
      gdk_device_get_position(device, nullptr, &x, &y);
      cursor = menu::Point{x, y};
    }
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    corner = menu::Point{frame.x, frame.y};
  } else {
    // Wayland tells no global positions: the corner is the window's own.
    corner = menu::Point{0, 0};
  }
  const menu::Plan plan = menu::plan(gtk_window_is_maximized(GTK_WINDOW(w.window)), at_cursor, cursor, corner);
  if (!plan.anchor) return;
  GdkEvent* trigger = menu_trigger(gdk, *plan.anchor);
  // The window manager's menu, where it has one.
  if (trigger != nullptr && gdk_window_show_window_menu(gdk, trigger)) return gdk_event_free(trigger);

  if (system_menu != nullptr) gtk_menu_shell_cancel(GTK_MENU_SHELL(system_menu));
  GtkWidget* popup = gtk_menu_new();
  for (const auto& item : kItems) {
    if (item.command == menu::kClose) gtk_menu_shell_append(GTK_MENU_SHELL(popup), gtk_separator_menu_item_new());
    GtkWidget* entry = gtk_menu_item_new_with_label(item.label);
    bool enabled = true;
    for (const auto& planned : plan.items)
      if (planned.command == item.command) enabled = planned.enabled;
    gtk_widget_set_sensitive(entry, enabled);
    auto* chosen = new Chosen{this, w.label, item.command};
    g_signal_connect_data(entry, "activate", G_CALLBACK(on_item), chosen,
                          [](gpointer p, GClosure*) { delete static_cast<Chosen*>(p); }, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(popup), entry);
  }
  gtk_widget_show_all(popup);
  gtk_menu_attach_to_widget(GTK_MENU(popup), w.window, nullptr);
  g_signal_connect(popup, "deactivate", G_CALLBACK(on_deactivate), this);
  system_menu = popup;
  // The menu's top-left corner at the anchor.
  const GdkRectangle at{plan.anchor->first - ox, plan.anchor->second - oy, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(popup), gdk, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  if (trigger != nullptr) gdk_event_free(trigger);
}

void GtkShell::show_system_menu(std::string_view label, bool at_cursor) {
  Impl* impl = impl_.get();
  const std::string name(label);
  impl->main.call([&] {
    Window* w = impl->find(name);
    if (w == nullptr || gtk_widget_get_window(w->window) == nullptr)
      throw std::runtime_error("no native window for " + name);
  });
  // The command answers before the menu shows: the menu runs in the loop.
  impl->main.post([impl, name, at_cursor] {
    if (Window* w = impl->find(name)) impl->show_system_menu(*w, at_cursor);
  });
}

GtkWidget* GtkShell::open_system_menu() const { return impl_->system_menu; }

}  // namespace mosk::gui
