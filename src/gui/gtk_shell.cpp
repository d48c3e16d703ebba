/*
 * Runs the desktop shell on GTK 3 and WebKitGTK: it opens top-level windows with one web view
 * each, turns their GTK signals into window events for the listener, and drives the main loop. The
 * state in Impl belongs to the main thread, so public methods mostly hop there through
 * `main.call`, or `main.post` where the caller need not wait. `open` and `painted` are read under
 * the mutex instead. create() enters a window in `windows` and `open`; its "destroy" signal leads
 * to forget(), which takes it out of both and frees it. The last window to go ends the loop that
 * run() started.
 */
#include "gui/gtk_shell.h"

#include <gdk/gdk.h>
#include <glib-unix.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include "gui/shell_impl.h"
#include "json/writer.h"
#include "platform/display_env.h"
#include "util/log.h"

namespace mosk::gui {

namespace fs = std::filesystem;

// GTK takes UTF-8 only, while titles, paths and system messages may hold other bytes. Valid text
// comes back unchanged; otherwise each offending byte becomes U+FFFD, so "a", 0xFF, "b" keeps its
// two letters with the replacement mark between them.
std::string valid_utf8(std::string text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

// The path has to be absolute, as GLib makes no URI of a relative one. A failure is thrown with
// `what` in front: for start_drag_out() it reads "not a file to drag", the path, a colon and
// GLib's reason.
std::string file_uri(const fs::path& path, std::string_view what) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (uri == nullptr) {
    // The text is put together before the error is freed, since it copies the message out of it.
    std::string text = std::string(what) + " " + valid_utf8(path.string()) + ": " +
                       valid_utf8(error != nullptr ? error->message : "unknown");
    g_clear_error(&error);
    throw std::runtime_error(text);
  }
  std::string out(uri);
  g_free(uri);
  return out;
}

// Null when the display has no seat or the seat no pointer, so callers check. GDK owns the device;
// it is not to be unreferenced.
GdkDevice* pointer_device() {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  return seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
}

namespace {

// GTK reads the user's locale for its own texts; the backend's number texts
// and its JSON reader and writer need "." as the decimal point.
void open_display(const config::AppContext& context) {
  // Set ahead of the initialisation, during which GDK derives the program class of the windows
  // from it.
  g_set_prgname(context.config.identity.identifier.c_str());
  // Unlike gtk_init(), which ends the process when there is no display, this reports the failure,
  // and it can be thrown to the caller.
  if (!gtk_init_check(nullptr, nullptr))
    throw std::runtime_error("cannot open the display (" + platform::named_display().value_or("no display named") +
                             ")");
  // This has to follow gtk_init_check(), which sets the whole locale from the environment and
  // would undo an earlier call. Under a German locale 1.5 would otherwise be written "1,5".
  std::setlocale(LC_NUMERIC, "C");
  // GLib accepts the application name once per process and warns at a second call, which another
  // shell in the same process would make.
  static std::once_flag named;
  std::call_once(named, [&] { g_set_application_name(context.config.identity.product_name.c_str()); });
  const auto& icon = context.default_window_icon;
  // The pixbuf reads height rows of width * 4 bytes, so the buffer must be exactly that long: a 32
  // by 32 icon needs 4096 bytes. An icon of another length is skipped, and the windows go without
  // a default one.
  if (icon.width > 0 && icon.height > 0 && icon.rgba.size() == size_t(icon.width) * size_t(icon.height) * 4) {
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }
}

// Asked at run time, because a GTK built with Wayland support may still be running on X11.
bool is_wayland() {
#ifdef GDK_WINDOWING_WAYLAND
  return GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default());
#else
  return false;
#endif
}

// GDK measures in logical pixels; the seam in physical ones.
platform::MonitorArea work_area(GdkMonitor* monitor) {
  // Position and size are both scaled: at scale 2 a work area of 1920 by 1053 at (1920, 0) becomes
  // 3840 by 2106 at (3840, 0).
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  const int s = gdk_monitor_get_scale_factor(monitor);
  return platform::MonitorArea{double(s), area.x * s, area.y * s, static_cast<uint32_t>(area.width * s),
                               static_cast<uint32_t>(area.height * s)};
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // The close goes on: the listener saves what it keeps and never vetoes.
  w->shell->report(w->label, platform::CloseRequested{});
  // FALSE lets GTK carry on with its default, which destroys the window and so brings
  // on_destroy().
  return FALSE;
}

// A window with the focus again has been restored.
gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  // On Wayland minimised() has only this flag to go by, so a stale one would make show_and_focus()
  // pass the window over.
  static_cast<Window*>(data)->minimise_asked = false;
  return FALSE;
}

// forget() frees the Window, so nothing may touch `w` after it.
void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->shell->forget(w);
}

// The reason is kept in `page_ended` as well as reported, and stays there until another page is
// committed.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<Window*>(data);
  const char* text = reason == WEBKIT_WEB_PROCESS_CRASHED                   ? "crashed"
                     : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded-memory-limit"
                                                                          : "terminated-by-api";
  w->page_ended = text;
  w->shell->report(w->label, platform::WebProcessTerminated{text});
}

// A page loaded again has a web process again.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // The earlier load events are passed over: until the commit nothing of the new page has arrived,
  // and the load may still fail.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Window*>(data)->page_ended.reset();
}

// WebKit offers this switch only in its run-time feature list, so it is searched for by
// identifier, once per process. The reference taken keeps the feature alive after the list is
// freed. If WebKit has no feature of that name the settings stay as they are.
void disable_accelerated_canvas(WebKitSettings* settings) {
  static WebKitFeature* feature = [] {
    WebKitFeatureList* all = webkit_settings_get_all_features();
    WebKitFeature* found = nullptr;
    for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
      WebKitFeature* f = webkit_feature_list_get(all, i);
      if (std::string_view(webkit_feature_get_identifier(f)) == "CanvasUsesAcceleratedDrawing")
        found = webkit_feature_ref(f);
    }
    webkit_feature_list_unref(all);
    return found;
  }();
  if (feature != nullptr) webkit_settings_set_feature_enabled(settings, feature, FALSE);
}

// A window's web view. WebKit keeps what it allocates for each view it makes
// (the view's page and its registrations) until the process ends; the leak
// suppressions of the sanitizer build name this function as where that
// happens, so it makes the view and nothing else, in a frame of its own.
[[gnu::noinline]] WebKitWebView* new_web_view(WebKitWebContext* context, WebKitUserContentManager* content,
                                              WebKitSettings* settings) {
  // The context and the content manager can only be given at construction, hence g_object_new()
  // with properties instead of setters afterwards.
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                      "settings", settings, nullptr));
}

// No page opens another webview.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  log_line("gui", std::string("a new window was refused: ") + webkit_uri_request_get_uri(request));
  return nullptr;
}

}  // namespace

GtkShell::Impl::Impl(GtkShell& s, const config::AppContext& c, fs::path config, fs::path resources)
    : self(s),
      context(c),
      config_dir(std::move(config)),
      resource_dir(std::move(resources)),
      started(std::chrono::steady_clock::now()) {
  // Comes first, since is_wayland() asks for the default display, which exists only from here on.
  // If it throws, the constructor fails before anything has been allocated that the destructor
  // would have to release.
  open_display(context);
  wayland = is_wayland();
  // The pages' storage and caches stay with this instance's configuration.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", (config_dir / "webview").c_str(), "base-cache-directory",
      (config_dir / "webview" / "cache").c_str(), nullptr);
  web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_schemes();
  limit_print_backends();
}

// Wakes the threads waiting in wait_for_dialog() with a "shut down" error. The map is emptied
// before the callbacks run, so none of them works on a map being iterated, and a second call, from
// the destructor after run(), does not abandon a dialog twice.
void GtkShell::Impl::abandon_dialogs() {
  auto dialogs = std::move(open_dialogs);
  open_dialogs.clear();
  for (auto& [key, abandon] : dialogs) abandon();
}

GtkShell::Impl::~Impl() {
  // Removing a source also frees its Watch, which holds a bare pointer to this Impl and so must
  // not outlive it.
  for (guint source : signal_sources) g_source_remove(source);
  main.close();
  abandon_dialogs();
  // The windows go without close requests: nothing of the application runs
  // at the end.
  while (!windows.empty()) {
    // The first entry is fetched afresh each turn, because destroying an owner takes the windows
    // it owns along and several entries may vanish at once. The check below erases a window that
    // is still in front, so the loop comes to an end.
    Window* w = windows.begin()->second.get();
    gtk_widget_destroy(w->window);  // forget() erases it
    if (!windows.empty() && windows.begin()->second.get() == w) windows.erase(windows.begin());
  }
  if (web_context != nullptr) g_object_unref(web_context);
  if (loop != nullptr) g_main_loop_unref(loop);
  // Let the destroyed widgets and webviews finish going.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Null for an unknown label. `windows` is read without the lock, so this is for the main thread;
// other threads ask has_window(). The pointer is good until the window is destroyed.
Window* GtkShell::Impl::find(std::string_view label) const {
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

Window& GtkShell::Impl::require(std::string_view label) const {
  Window* w = find(label);
  if (w == nullptr) throw std::runtime_error("window not found: " + std::string(label));
  return *w;
}

// Exceptions end here because callers include GTK signal handlers, and the C code that calls those
// can't be unwound through.
void GtkShell::Impl::report(std::string_view label, const platform::WindowEvent& event) {
  if (!listener) return;
  try {
    listener(label, event);
  } catch (const std::exception& e) {
    log_line("gui", std::string("the window-event listener failed: ") + e.what());
  }
}

// gtk_widget_destroy() sends no "delete-event", so the close request that on_delete() would report
// is reported by hand first. An unknown label is ignored.
void GtkShell::Impl::close(std::string_view label) {
  if (find(label) == nullptr) return;
  // A copy, since `label` may point into a Window that the listener frees.
  const std::string name(label);
  report(name, platform::CloseRequested{});
  // The listener may have closed other windows; this one goes now.
  if (Window* w = find(name)) gtk_widget_destroy(w->window);
}

// Everything that holds a bare pointer to `w` is undone before it is freed: the waiting leave, the
// drag, the prints and the signal handlers. It runs from the "destroy" signal, whether the user,
// close(), an owner's end or the destructor caused it.
void GtkShell::Impl::forget(Window* w) {
  if (w->leave_source != 0) g_source_remove(w->leave_source);
  // Ended while the widget still carries the drag's data, so that the request's `ended` hears of a
  // cancelled drag.
  end_drag_out(*w, false);
  drop_prints(*w);
  if (w->last_press != nullptr) gdk_event_free(w->last_press);
  if (system_menu != nullptr && gtk_menu_get_attach_widget(GTK_MENU(system_menu)) == w->window)
    gtk_menu_shell_cancel(GTK_MENU_SHELL(system_menu));
  // Handlers are matched by their data pointer, which covers those connected with `w` in other
  // files too. A view that someone else still references could otherwise signal into freed memory.
  g_signal_handlers_disconnect_by_data(w->content, w);
  g_signal_handlers_disconnect_by_data(w->view, w);
  g_signal_handlers_disconnect_by_data(w->window, w);
  // Gives back the reference create() got from webkit_user_content_manager_new(); the view holds
  // its own.
  g_object_unref(w->content);
  {
    std::lock_guard lock(mutex);
    if (auto it = open.find(w->label); it != open.end()) open.erase(it);
  }
  auto it = windows.find(w->label);
  if (it != windows.end() && it->second.get() == w) windows.erase(it);  // frees w
  // `w` is gone by now. With the last window the loop stops, and run() returns 0 unless quit()
  // left a code.
  if (windows.empty() && loop != nullptr && g_main_loop_is_running(loop)) g_main_loop_quit(loop);
}

int GtkShell::Impl::scale(const Window& w) const { return gtk_widget_get_scale_factor(w.window); }

// A Wayland compositor does not tell a client that its window is minimised, so there the shell's
// own request is remembered instead.
bool GtkShell::Impl::minimised(const Window& w) const {
  if (wayland) return w.minimise_asked;
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

// Results are in physical pixels: 800 by 600 at scale 2 gives 1600 by 1200. The positions are
// filled in only off Wayland and once the window has a GdkWindow; `inner_position` is the
// content's origin, `outer_position` that of the frame the window manager draws.
platform::WindowMetrics GtkShell::Impl::metrics(const Window& w) const {
  platform::WindowMetrics m;
  const int s = scale(w);
  m.scale_factor = s;
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
  m.inner_size = {static_cast<uint32_t>(width * s), static_cast<uint32_t>(height * s)};
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  // Wayland tells a client nothing of where its windows are.
  if (gdk != nullptr && !wayland) {
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    m.inner_position = {x * s, y * s};
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    m.outer_position = {frame.x * s, frame.y * s};
  }
  m.maximized = gtk_window_is_maximized(GTK_WINDOW(w.window));
  return m;
}

// The primary monitor comes first and the rest keep GDK's order: A, B (primary), C gives B, A, C.
// Where GDK names no primary, its order stands.
std::vector<platform::MonitorArea> GtkShell::Impl::monitor_areas() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  std::vector<platform::MonitorArea> out;
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    platform::MonitorArea a = work_area(monitor);
    if (monitor == primary) out.insert(out.begin(), a);
    else out.push_back(a);
  }
  return out;
}

// The label, its uniqueness and the owner are checked before anything is made, so a refused
// request leaves nothing behind. Sizes and positions go to GTK as logical pixels, fractions cut
// off.
void GtkShell::Impl::create(const platform::WindowSpec& spec) {
  if (!platform::is_window_label(spec.label)) throw std::runtime_error("not a window label: " + spec.label);
  if (find(spec.label) != nullptr) throw std::runtime_error("a window labelled " + spec.label + " is open");
  Window* owner = nullptr;
  if (spec.owner) {
    owner = find(*spec.owner);
    if (owner == nullptr) throw platform::WindowOwnerRefused("owner window not open: " + *spec.owner);
  }

  auto made = std::make_unique<Window>();
  // This reference stays good after `made` moves into the map, as only the pointer moves. The
  // signal handlers rely on that: they are connected with the address of `w`.
  Window& w = *made;
  w.shell = this;
  w.label = spec.label;
  w.file_drops = spec.file_drops;
  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(w.window);
  gtk_window_set_title(win, valid_utf8(spec.title).c_str());
  gtk_window_set_default_size(win, int(spec.inner_size.first), int(spec.inner_size.second));
  gtk_window_set_decorated(win, spec.decorations);
  gtk_window_set_resizable(win, spec.resizable);
  if (owner != nullptr) {
    gtk_window_set_transient_for(win, GTK_WINDOW(owner->window));
    // GTK destroys the owned window with its owner, and forget() then runs for it as well.
    gtk_window_set_destroy_with_parent(win, TRUE);
  }
  if (spec.position && !wayland) {
    gtk_window_move(win, int(spec.position->first), int(spec.position->second));
  } else {
    gtk_window_set_position(win, owner != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  }
  if (spec.maximized) gtk_window_maximize(win);

  w.content = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Every view may be printed (print.cpp): pages print with their
  // backgrounds, and a canvas drawn by the GPU prints solid black, so
  // canvases are drawn without it.
  webkit_settings_set_print_backgrounds(settings, TRUE);
  disable_accelerated_canvas(settings);
  w.view = new_web_view(web_context, w.content, settings);
  g_object_unref(settings);
  // The minimum is set on the view, not the window, so it measures the web content without the
  // decorations.
  if (spec.min_inner_size)
    gtk_widget_set_size_request(GTK_WIDGET(w.view), int(spec.min_inner_size->first),
                                int(spec.min_inner_size->second));
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));

  g_signal_connect(w.window, "delete-event", G_CALLBACK(on_delete), &w);
  g_signal_connect(w.window, "destroy", G_CALLBACK(on_destroy), &w);
  g_signal_connect(w.window, "focus-in-event", G_CALLBACK(on_focus_in), &w);
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(&Impl::decide_policy), &w);
  g_signal_connect(w.view, "create", G_CALLBACK(on_create), &w);
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &w);
  g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
  attach_bridge(w);
  attach_drops(w);
  attach_drag_source(w);

  windows.emplace(spec.label, std::move(made));
  {
    // `open` repeats the labels of `windows` under the lock, for threads that may not read the map
    // itself.
    std::lock_guard lock(mutex);
    open.insert(spec.label);
  }
  // The view is shown even in a window that stays hidden, so show_window() later needs to show
  // only the window.
  gtk_widget_show(GTK_WIDGET(w.view));
  if (spec.visible) gtk_widget_show(w.window);
  // "" becomes "/", "a.html" becomes "/a.html", and "/a.html" stays. Loading comes last, when the
  // handlers and the bridge are in place for the page's first requests.
  std::string page = spec.page.empty() || spec.page[0] != '/' ? "/" + spec.page : spec.page;
  webkit_web_view_load_uri(w.view, (std::string(kEntryOrigin) + page).c_str());
}

// --- GtkShell ----------------------------------------------------------------

GtkShell::GtkShell(const config::AppContext& context, fs::path config_dir, fs::path resource_dir)
    : impl_(std::make_unique<Impl>(*this, context, std::move(config_dir), std::move(resource_dir))) {}

GtkShell::~GtkShell() = default;

// The payload is turned into text on the calling thread, so the caller may let go of it at once.
// Off the main thread the delivery is only posted, not waited for.
void GtkShell::emit(std::string_view event, const Json& payload) {
  try {
    std::string name(event), text = json::write_json(payload);
    Impl* impl = impl_.get();
    if (impl->main.on_main()) return impl->deliver_event(name, text);
    impl->main.post([impl, name = std::move(name), text = std::move(text)] { impl->deliver_event(name, text); });
  } catch (const std::exception& e) {
    log_line("gui", "event " + std::string(event) + " not delivered: " + e.what());
  }
}

bool GtkShell::has_window(std::string_view label) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->open.find(label) != impl_->open.end();
}

const fs::path& GtkShell::config_dir() const { return impl_->config_dir; }
const fs::path& GtkShell::resource_dir() const { return impl_->resource_dir; }

// Measuring never fails: once the window system has gone, nothing can be
// measured.
std::optional<platform::WindowMetrics> GtkShell::window_metrics(std::string_view label) const try {
  return impl_->main.call([&]() -> std::optional<platform::WindowMetrics> {
    Window* w = impl_->find(label);
    // A window made hidden has no GdkWindow until GTK realises it, and counts as not measurable
    // until then.
    if (w == nullptr || gtk_widget_get_window(w->window) == nullptr) return std::nullopt;
    return impl_->metrics(*w);
  });
} catch (const std::runtime_error&) {
  return std::nullopt;
}

std::optional<platform::MonitorArea> GtkShell::window_monitor(std::string_view label) const try {
  return impl_->main.call([&]() -> std::optional<platform::MonitorArea> {
    Window* w = impl_->find(label);
    GdkWindow* gdk = w != nullptr ? gtk_widget_get_window(w->window) : nullptr;
    if (gdk == nullptr) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_display_get_default(), gdk);
    if (monitor == nullptr) return std::nullopt;
    return work_area(monitor);
  });
} catch (const std::runtime_error&) {
  return std::nullopt;
}

// Takes logical pixels, where window_metrics() returns physical ones: at scale 2 a measured width
// of 1600 is passed here as 800. The minimum is set first because GTK holds the resize to it. An
// unknown label is ignored.
void GtkShell::place_window(std::string_view label, std::pair<double, double> min_size, std::pair<double, double> size,
                            std::pair<double, double> position) {
  try {
    impl_->main.call([&] {
      Window* w = impl_->find(label);
      if (w == nullptr) return;
      gtk_widget_set_size_request(GTK_WIDGET(w->view), int(min_size.first), int(min_size.second));
      gtk_window_resize(GTK_WINDOW(w->window), int(size.first), int(size.second));
      if (!impl_->wayland) gtk_window_move(GTK_WINDOW(w->window), int(position.first), int(position.second));
    });
  } catch (const std::exception&) {
    // placing is best effort
  }
}

// Presenting a window restores it from a minimised state (on X it maps the
// window again), so a minimised window is left as it is: shown already, and
// the focus it can't take without being restored.
void GtkShell::show_and_focus(std::string_view label) {
  try {
    impl_->main.call([&] {
      Window* w = impl_->find(label);
      if (w == nullptr || impl_->minimised(*w)) return;
      gtk_window_present(GTK_WINDOW(w->window));
    });
  } catch (const std::exception&) {
  }
}

void GtkShell::create_window(const platform::WindowSpec& spec) {
  impl_->main.call([&] { impl_->create(spec); });
}

void GtkShell::show_window(std::string_view label) {
  impl_->main.call([&] { gtk_widget_show(impl_->require(label).window); });
}

// Unlike show_and_focus(), this restores a minimised window, and it throws for an unknown label.
void GtkShell::focus_window(std::string_view label) {
  impl_->main.call([&] {
    Window& w = impl_->require(label);
    gtk_window_present(GTK_WINDOW(w.window));
    w.minimise_asked = false;
    gtk_widget_grab_focus(GTK_WIDGET(w.view));
  });
}

std::vector<platform::MonitorArea> GtkShell::monitors() const try {
  return impl_->main.call([&] { return impl_->monitor_areas(); });
} catch (const std::runtime_error&) {
  return {};
}

// Stored directly, while report() reads it on the main thread without a lock, so it is to be set
// before there are windows to report on.
void GtkShell::set_window_event_listener(platform::WindowEventListener listener) {
  impl_->listener = std::move(listener);
}

void GtkShell::request_close(std::string_view label) {
  try {
    impl_->main.call([&] { impl_->close(label); });
  } catch (const std::exception&) {
    // the window system has gone, and the window with it
  }
}

// Null when the user cancels: picked() returns an empty list for any response but accept.
std::optional<platform::DialogPick> GtkShell::pick_folder() {
  auto picked = run_file_dialog(*impl_, FileDialog{FileDialog::Kind::OpenFolder, {}, {}, {}, false, {}});
  if (picked.empty()) return std::nullopt;
  return picked.front();
}

std::optional<platform::DialogPick> GtkShell::pick_save_file(const platform::SaveDialog& dialog) {
  auto picked = run_file_dialog(
      *impl_, FileDialog{FileDialog::Kind::Save, dialog.title, dialog.default_path, dialog.filters, false, dialog.parent});
  if (picked.empty()) return std::nullopt;
  return picked.front();
}

std::optional<Json> GtkShell::answer_window_command(std::string_view key, const Json& args, std::string_view window) {
  return gui::answer_window_command(*impl_, key, args, window);
}

void GtkShell::print_to_pdf(std::string_view label, platform::PdfPrintJob job) {
  impl_->main.call([&] {
    Window& w = impl_->require(label);
    // The label has been checked by now, so an unknown window fails in silent mode too. The job is
    // kept, not printed.
    if (impl_->silent_printer) return impl_->held_prints.push_back(std::move(job));
    impl_->print(w, std::move(job));
  });
}

void GtkShell::set_silent_printer(bool silent) {
  impl_->main.call([&] {
    impl_->silent_printer = silent;
    // Jobs held so far are destroyed here, not printed after the fact.
    if (!silent) impl_->held_prints.clear();
  });
}

void GtkShell::set_drop_open_handler(DropOpenHandler handler) {
  impl_->main.call([&] { impl_->drop_open = std::move(handler); });
}

void GtkShell::set_invoke(platform::BridgeInvoke invoke) { impl_->invoke = std::move(invoke); }

// `started` is where the first windows can be made, on the main thread before the loop turns.
int GtkShell::run(const std::function<void()>& started) {
  if (!impl_->main.on_main()) throw std::logic_error("the event loop runs on the thread that made the shell");
  if (impl_->loop == nullptr) impl_->loop = g_main_loop_new(nullptr, FALSE);
  started();
  // A quit() inside `started` finds no running loop to stop and leaves only the code; entering the
  // loop then would lose that request. Without a window there would be no last one to end it.
  if (!impl_->exit_code && !impl_->windows.empty()) g_main_loop_run(impl_->loop);
  impl_->main.close();
  // Threads still waiting for a dialog would hang otherwise, since no loop is left to bring them
  // an answer.
  impl_->abandon_dialogs();
  return impl_->exit_code.value_or(0);
}

// The first code wins: quit(3) followed by quit(0) makes run() return 3. The lambda holds its
// values by copy because a posted one can run after this call has returned.
void GtkShell::quit(int code) {
  Impl* impl = impl_.get();
  auto stop = [impl, code] {
    if (!impl->exit_code) impl->exit_code = code;
    if (impl->loop != nullptr && g_main_loop_is_running(impl->loop)) g_main_loop_quit(impl->loop);
  };
  if (impl->main.on_main()) return stop();
  impl->main.post(stop);
}

void GtkShell::set_termination_handler(std::function<void(int signal)> handler) {
  impl_->main.call([&] {
    impl_->on_termination = std::move(handler);
    // The watches are installed once. They look up `on_termination` when a signal arrives, so a
    // later call only has to swap the handler.
    if (!impl_->signal_sources.empty()) return;
    struct Watch {
      Impl* impl;
      int signal;
    };
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
      // GLib calls this from the main loop, not in signal context, so the handler may lock,
      // allocate and use GTK. With an empty handler the signal is taken and nothing happens.
      impl_->signal_sources.push_back(g_unix_signal_add_full(
          G_PRIORITY_HIGH, signal,
          +[](gpointer data) -> gboolean {
            auto* watch = static_cast<Watch*>(data);
            if (auto& handle = watch->impl->on_termination) {
              try {
                handle(watch->signal);
              } catch (const std::exception& e) {
                log_line("gui", std::string("the termination handler failed: ") + e.what());
              }
            }
            // Keeps the watch, so that a second signal reaches the handler too.
            return G_SOURCE_CONTINUE;
          },
          new Watch{impl_.get(), signal}, [](gpointer data) { delete static_cast<Watch*>(data); }));
    }
  });
}

bool GtkShell::wayland() const { return impl_->wayland; }

// Null until a paint is recorded for the label. The lock lets other threads ask, and forget()
// leaves the entry in place when the window goes.
std::optional<std::chrono::steady_clock::duration> GtkShell::first_paint(std::string_view label) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->painted.find(label);
  if (it == impl_->painted.end()) return std::nullopt;
  return it->second;
}

// For the main thread only, as find() runs right here without a hop. The pointer is borrowed and
// ends with the window; the same goes for webview().
GtkWindow* GtkShell::gtk_window(std::string_view label) const {
  Window* w = impl_->find(label);
  return w != nullptr ? GTK_WINDOW(w->window) : nullptr;
}

WebKitWebView* GtkShell::webview(std::string_view label) const {
  Window* w = impl_->find(label);
  return w != nullptr ? w->view : nullptr;
}

}  // namespace mosk::gui
