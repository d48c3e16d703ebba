// The shell's window and dialog commands ("plugin:window|…",
// "plugin:dialog|…"), after the permission table admitted them. A window
// command acts on the window named by its `label` argument, by default the
// calling window. Sizes and positions are physical pixels:
//   size {"width", "height"}, position {"x", "y"}; positions are null where
//   the window system does not tell them (Wayland);
//   monitor {"name", "size", "position", "scaleFactor",
//            "workArea": {"position", "size"}}.
// Dialogs take their options as an object `options` (or at the top level):
//   open {title, defaultPath, filters: [{name, extensions}], multiple,
//         directory} -> a path, a list of paths with `multiple`, or null;
//   save {title, defaultPath, filters} -> a path or null;
//   message {title, message, kind: "info" | "warning" | "error"} -> null
//   once dismissed.
#include "gui/shell_impl.h"
#include "util/log.h"

namespace mosk::gui {

namespace {

namespace fs = std::filesystem;

Json size_json(int width, int height) { return Json{{"width", width}, {"height", height}}; }
Json position_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }

// GDK measures a monitor in application pixels, so each length is multiplied by the monitor's own
// scale factor to give physical ones: a geometry 1920 wide at scale 2 is answered as 3840. A null
// monitor becomes JSON null, so callers can pass on GDK's result unchecked when it has no primary
// monitor or finds none for a window.
Json monitor_json(GdkMonitor* monitor) {
  if (monitor == nullptr) return nullptr;
  const int s = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  // GDK may know no model; the name is then null rather than an empty text.
  const char* model = gdk_monitor_get_model(monitor);
  return Json{{"name", model != nullptr ? Json(valid_utf8(model)) : Json()},
              {"size", size_json(geometry.width * s, geometry.height * s)},
              {"position", position_json(geometry.x * s, geometry.y * s)},
              {"scaleFactor", s},
              {"workArea",
               Json{{"position", position_json(work.x * s, work.y * s)},
                    {"size", size_json(work.width * s, work.height * s)}}}};
}

// A missing key and a value of another type give the same result, none, so each caller decides
// whether that means a default or an error.
std::optional<std::string> text(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Only a JSON true counts: a missing key, a number or the text "true" reads as false.
bool flag(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// Strict about the entries, lenient inside them: an entry that is not an object throws, while
// extensions that are not text are skipped, so ["png", 3] leaves just "png". Without a `filters`
// array the result is empty.
std::vector<platform::FileFilter> filters(const Json& options) {
  std::vector<platform::FileFilter> out;
  auto it = options.find("filters");
  if (it == options.end() || !it->is_array()) return out;
  for (const auto& f : *it) {
    if (!f.is_object()) throw std::runtime_error("a filter must be an object with `name` and `extensions`");
    platform::FileFilter filter{text(f, "name").value_or(""), {}};
    if (auto e = f.find("extensions"); e != f.end() && e->is_array()) {
      for (const auto& ext : *e)
        if (ext.is_string()) filter.extensions.push_back(ext.get<std::string>());
    }
    // A filter without a name or without extensions is kept too, with those parts empty.
    out.push_back(std::move(filter));
  }
  return out;
}

// A pick holds either a local path or an address. The path's bytes need not be UTF-8, which JSON
// text must be, hence the conversion.
Json pick_json(const platform::DialogPick& pick) {
  if (const auto* path = std::get_if<fs::path>(&pick)) return valid_utf8(path->string());
  return std::get<platform::DialogUrl>(pick).url;
}

std::optional<Json> dialog_command(GtkShell::Impl& impl, std::string_view name, const Json& args,
                                   std::string_view window) {
  // The contains() test has to come first, as indexing a const object needs the key to exist. An
  // `options` that is not an object is ignored and the top level is read instead.
  const Json& options = args.contains("options") && args["options"].is_object() ? args["options"] : args;
  const std::string parent(window);
  if (name == "message") {
    run_message_dialog(impl, text(options, "title").value_or(impl.context.config.identity.product_name),
                       text(options, "message").value_or(""), text(options, "kind").value_or("info"), parent);
    return Json();
  }
  // None means that the name is no dialog command; a null Json, as after a message, means that the
  // command ran and has nothing to tell.
  if (name != "open" && name != "save") return std::nullopt;
  FileDialog d;
  // `directory` matters for opening only; a save dialog never looks at it.
  d.kind = name == "save" ? FileDialog::Kind::Save
           : flag(options, "directory") ? FileDialog::Kind::OpenFolder
                                        : FileDialog::Kind::Open;
  d.title = text(options, "title").value_or("");
  if (auto p = text(options, "defaultPath")) d.default_path = fs::path(*p);
  d.filters = filters(options);
  d.multiple = flag(options, "multiple");
  d.parent = parent;
  auto picks = run_file_dialog(impl, d);
  // The answer's shape follows the request, not the number of picks: with `multiple`, one file
  // still comes back as a list of one. Cancelling gives null in both cases, not an empty list.
  if (d.multiple) {
    if (picks.empty()) return Json();
    Json list = Json::array();
    for (const auto& p : picks) list.push_back(pick_json(p));
    return list;
  }
  return picks.empty() ? Json() : pick_json(picks.front());
}

// The window's own queries and actions; none for a name that is not one.
std::optional<Json> window_query(GtkShell::Impl& impl, Window& w, std::string_view name, const Json& args) {
  GtkWindow* win = GTK_WINDOW(w.window);
  // Null until the widget is realized, so the uses below check it first. The state then counts as
  // empty, and the fullscreen and always-on-top queries answer false.
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  const GdkWindowState state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState(0);
  const int s = impl.scale(w);
  if (name == "scale_factor") return s;
  if (name == "title") return valid_utf8(gtk_window_get_title(win) != nullptr ? gtk_window_get_title(win) : "");
  if (name == "inner_size" || name == "outer_size") {
    int width = 0, height = 0;
    gtk_window_get_size(win, &width, &height);
    // The frame extents include the window manager's frame, which GTK's own size leaves out.
    // Without a GDK window the outer size falls back to the inner one. Both are in application
    // pixels until multiplied below: 800 by 600 at scale 2 gives 1600 by 1200.
    if (name == "outer_size" && gdk != nullptr) {
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gdk, &frame);
      width = frame.width;
      height = frame.height;
    }
    return size_json(width * s, height * s);
  }
  if (name == "inner_position" || name == "outer_position") {
    auto m = impl.metrics(w);
    auto p = name == "inner_position" ? m.inner_position : m.outer_position;
    return p ? position_json(p->first, p->second) : Json();
  }
  if (name == "is_focused") return bool(gtk_window_is_active(win));
  if (name == "is_maximized") return bool(gtk_window_is_maximized(win));
  if (name == "is_minimized") return impl.minimised(w);
  if (name == "is_fullscreen") return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (name == "is_always_on_top") return (state & GDK_WINDOW_STATE_ABOVE) != 0;
  if (name == "is_visible") return bool(gtk_widget_get_visible(w.window));
  if (name == "is_decorated") return bool(gtk_window_get_decorated(win));
  // GTK 3 keeps no separate setting for maximizing, so both names answer from the resizable one.
  if (name == "is_resizable" || name == "is_maximizable") return bool(gtk_window_get_resizable(win));
  if (name == "is_minimizable") return true;
  if (name == "is_closable") return bool(gtk_window_get_deletable(win));
  if (name == "is_enabled") return bool(gtk_widget_get_sensitive(w.window));
  if (name == "current_monitor")
    return gdk != nullptr ? monitor_json(gdk_display_get_monitor_at_window(gdk_display_get_default(), gdk)) : Json();
  if (name == "theme") {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark ? "dark" : "light";
  }

  if (name == "close") {
    impl.close(w.label);
    return Json();
  }
  // Unlike "close", this goes straight to GTK without the close request's handling. The window's
  // record may be gone afterwards, so `w` must not be used again.
  if (name == "destroy") {
    gtk_widget_destroy(w.window);
    return Json();
  }
  if (name == "minimize") {
    gtk_window_iconify(win);
    // Kept in step by hand, together with "set_focus" below, since the window system may not
    // report the minimised state.
    w.minimise_asked = true;
    return Json();
  }
  if (name == "set_focus") {
    gtk_window_present(win);
    w.minimise_asked = false;
    return Json();
  }
  if (name == "set_title") {
    auto value = text(args, "value");
    if (!value) throw std::runtime_error("missing text argument `value`");
    gtk_window_set_title(win, valid_utf8(*value).c_str());
    return Json();
  }
  if (name == "toggle_maximize" || name == "internal_toggle_maximize") {
    if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
    else gtk_window_maximize(win);
    return Json();
  }
  if (name == "start_dragging") {
    GdkDevice* device = pointer_device();
    if (device == nullptr) throw std::runtime_error("no pointer to move the window with");
    int x = 0, y = 0;
    gdk_device_get_position(device, nullptr, &x, &y);
    // Button 1 is the left one, taken as held down during the move. The command has no event of
    // its own, so the pointer's present root position and GDK_CURRENT_TIME stand in for the press.
    gtk_window_begin_move_drag(win, 1, x, y, GDK_CURRENT_TIME);
    return Json();
  }
  return std::nullopt;
}

}  // namespace

// Routes by prefix: "plugin:window|title" leaves "title", asked of the window in `label` or else
// of the caller. Dialog commands are run directly on the calling thread, while window commands go
// through the main thread, which GTK needs. A key with neither prefix gives none.
std::optional<Json> answer_window_command(GtkShell::Impl& impl, std::string_view key, const Json& args,
                                          std::string_view window) {
  constexpr std::string_view kWindow = "plugin:window|", kDialog = "plugin:dialog|";
  if (key.starts_with(kDialog)) return dialog_command(impl, key.substr(kDialog.size()), args, window);
  if (!key.starts_with(kWindow)) return std::nullopt;
  const std::string name(key.substr(kWindow.size()));
  if (name == "activity_name" || name == "scene_identifier")
    throw std::runtime_error(name + " is available only on mobile platforms");
  const std::string label = text(args, "label").value_or(std::string(window));
  // Capturing by reference relies on the call returning only once the lambda has run. The return
  // type is spelled out because the branches return both Json and optional values.
  return impl.main.call([&]() -> std::optional<Json> {
    GdkDisplay* display = gdk_display_get_default();
    // The queries up to the last line need no particular window and come before the label is
    // looked up, so they answer even when it names no open window.
    if (name == "get_all_windows") {
      Json labels = Json::array();
      // The map is ordered, so the labels come out sorted, not in order of opening.
      for (const auto& [l, w] : impl.windows) labels.push_back(l);
      return labels;
    }
    if (name == "available_monitors") {
      Json list = Json::array();
      for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
        list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
      return list;
    }
    if (name == "primary_monitor") return monitor_json(gdk_display_get_primary_monitor(display));
    if (name == "monitor_from_point") {
      auto x = args.find("x"), y = args.find("y");
      if (x == args.end() || y == args.end() || !x->is_number() || !y->is_number())
        throw std::runtime_error("missing number arguments `x` and `y`");
      // Fractions are cut off: 10.7 becomes 10. For a point outside every monitor GDK picks a near
      // one.
      return monitor_json(gdk_display_get_monitor_at_point(display, x->get<int>(), y->get<int>()));
    }
    if (name == "cursor_position") {
      GdkDevice* device = pointer_device();
      if (device == nullptr || impl.wayland) return Json();  // Wayland tells no global position
      int x = 0, y = 0;
      gdk_device_get_position(device, nullptr, &x, &y);
      return position_json(x, y);
    }
    // require() throws when the window is not open, so an unknown command name gives none only if
    // its window exists.
    return window_query(impl, impl.require(label), name, args);
  });
}

}  // namespace mosk::gui
