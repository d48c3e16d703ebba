/*
 * Runs the application and its GTK shell on the test's own thread and drives them from there.
 * Asynchronous work (a page's first paint, a script's result, a snapshot, the file dialog) is
 * started and then waited for by pump_until, which turns the GLib loop so that callbacks run on
 * this same thread and need no lock. A page's command goes from invoke through eval into the page,
 * over the bridge to the application, and back as JSON. The input helpers fake events on the X
 * server, sync, then pump briefly so GTK handles them. A window has to be opened by its label
 * before it can be scripted, captured or unmapped.
 */
#include "gui/gui_fixture.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>


#include "app/main_window.h"
#include "json/record.h"
#include "json/writer.h"

namespace mosk::testing {

using namespace std::chrono_literals;

// Built at the first call and shared by every test in the process, so the shell and the
// application are given the same object.
const config::AppContext& GuiTest::context() {
  static const config::AppContext built = config::build_application_context();
  return built;
}

// The shell comes first because the application is built on it. The hook is set last: it reads
// app_ at the time of each call, so app_ has to be filled before a page can call.
GuiTest::GuiTest() {
  shell_ = std::make_unique<gui::GtkShell>(context(), config_dir_, dir_.path());
  app_ = std::make_unique<app::Application>(context(), *shell_, [](int) {});
  shell_->set_invoke([this](platform::BridgeCall call, platform::BridgeAnswer answer) {
    app_->invoke(std::move(call), std::move(answer));
  });
}

GuiTest::~GuiTest() {
  // The application was given a reference to the shell, so it goes while the shell still exists.
  app_.reset();
  shell_.reset();
}

bool GuiTest::pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Waits in the loop itself (a worker's post wakes it); the tick only lets
  // the deadline be seen when nothing happens.
  const guint tick = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = true;
  // The condition is tested before the clock, so one that already holds returns true without
  // turning the loop, and one that comes true in the last turn still counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      held = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return held;
}

void GuiTest::pump_for(std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  // The limit is a second longer than the wait, so the condition ends it and not the deadline: 30
  // ms runs with a limit of 1030 ms.
  pump_until([&] { return std::chrono::steady_clock::now() >= until; }, time + 1s);
}

void GuiTest::open(const platform::WindowSpec& spec) {
  shell_->create_window(spec);
  wait_painted(spec.label);
}

void GuiTest::open_main() { open(app::main_window_spec(context(), *shell_)); }

void GuiTest::wait_painted(std::string_view label) {
  // ASSERT_TRUE leaves only this function: the failure is recorded, and the caller goes on unless
  // it checks for it.
  ASSERT_TRUE(pump_until([&] { return shell_->first_paint(label).has_value(); })) << label << " never painted";
}

namespace {

struct Pending {
  bool done = false;
  std::string text;
  std::string error;
};

}  // namespace

Json GuiTest::eval(std::string_view label, const std::string& body) {
  WebKitWebView* view = shell_->webview(label);
  if (view == nullptr) throw std::runtime_error("no window " + std::string(label));
  // The newline before the closing brace keeps a trailing line comment in the body from swallowing
  // it. A body of "return 1;" comes back as the text "1" and is parsed to the number 1.
  const std::string wrapped = "return JSON.stringify(await (async () => {" + body + "\n})());";
  Pending pending;
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // A null value means the script threw or its promise was rejected; the message is kept and
        // thrown after the wait, not from inside the C callback.
        if (value == nullptr) {
          p->error = error != nullptr ? error->message : "failed";
          g_clear_error(&error);
        } else {
          if (jsc_value_is_string(value)) {
            gchar* s = jsc_value_to_string(value);
            p->text = s;
            g_free(s);
          } else {
            // JSON.stringify gives undefined, not a string, for a body that returns nothing; that
            // reads as JSON null.
            p->text = "null";
          }
          g_object_unref(value);
        }
        p->done = true;
      },
      &pending);
  if (!pump_until([&] { return pending.done; })) throw std::runtime_error("the page did not answer");
  if (!pending.error.empty()) throw std::runtime_error(pending.error);
  return json::parse(pending.text);
}

// Writing the command and arguments as JSON makes them valid script literals, quotes escaped. The
// page catches a rejected call itself, so a refusal is an answer with ok false, while an exception
// from here means the script could not be run.
PageAnswer GuiTest::invoke(std::string_view label, const std::string& cmd, const Json& args) {
  Json r = eval(label, "try { return {ok: await window.__MOSK__.invoke(" + json::write_json(cmd) + ", " +
                           json::write_json(args) + ")}; } catch (e) { return {err: e}; }");
  // The key decides, not its value: a command that answers null gives {"ok": null} and is still a
  // success.
  if (r.contains("ok")) return {true, r["ok"]};
  return {false, r.value("err", Json())};
}

GtkWidget* GuiTest::file_dialog() {
  GtkWidget* dialog = nullptr;
  pump_until([&] {
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next)
      if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) dialog = GTK_WIDGET(l->data);
    // Frees only the list's cells; the widgets belong to GTK, and the dialog returned is not the
    // caller's to unref.
    g_list_free(all);
    return dialog != nullptr;
  });
  return dialog;
}

// The surface belongs to the caller, who destroys it; it is null when WebKit reports an error.
cairo_surface_t* GuiTest::snapshot(std::string_view label) {
  struct Shot {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  } shot;
  webkit_web_view_get_snapshot(
      shell_->webview(label), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<Shot*>(data);
        s->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        s->done = true;
      },
      &shot);
  pump_until([&] { return shot.done; });
  return shot.surface;
}

Rgb GuiTest::pixel(cairo_surface_t* image, int x, int y) {
  cairo_surface_flush(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  // Rows are stride bytes apart, which may be more than width times 4. Each pixel is a
  // native-endian word with alpha on top, so 0xfff6f3ee is masked to 0xf6f3ee.
  uint32_t argb = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
  return argb & 0xffffff;
}

std::vector<Rgb> GuiTest::screen_pixels(const std::vector<std::pair<int, int>>& points,
                                        const std::function<bool(const std::vector<Rgb>&)>& shown) {
  std::vector<Rgb> seen;
  pump_until(
      [&] {
        // Each try starts afresh, so the result holds one moment's pixels in the order of the
        // points. After a timeout it is the last try, shorter than the points if a read failed.
        seen.clear();
        for (auto [x, y] : points) {
          GdkPixbuf* one = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
          if (one == nullptr) return false;
          const guchar* p = gdk_pixbuf_get_pixels(one);
          seen.push_back((Rgb(p[0]) << 16) | (Rgb(p[1]) << 8) | Rgb(p[2]));
          g_object_unref(one);
        }
        return shown(seen);
      },
      std::chrono::seconds(5));
  return seen;
}

namespace {

// Throws under Wayland, so the X helpers stop with a message before they make any Xlib call.
Display* x_display() {
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) throw std::runtime_error("XTEST needs an X display");
  return GDK_DISPLAY_XDISPLAY(display);
}

}  // namespace

void GuiTest::pointer_to(int x, int y) {
  Display* d = x_display();
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  // XSync returns once the server has processed the request; the pumping after it lets GTK
  // dispatch the resulting events.
  XSync(d, False);
  pump_for(30ms);
}

void GuiTest::button(unsigned number, bool down) {
  Display* d = x_display();
  XTestFakeButtonEvent(d, number, down ? True : False, CurrentTime);
  XSync(d, False);
  pump_for(30ms);
}

void GuiTest::key(unsigned keysym) {
  Display* d = x_display();
  const KeyCode code = XKeysymToKeycode(d, keysym);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XSync(d, False);
  pump_for(30ms);
}

// The server keeps the key down across other calls until it is let go here, which is how a
// modifier is held during a click or another key.
void GuiTest::key_state(unsigned keysym, bool down) {
  Display* d = x_display();
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, keysym), down ? True : False, CurrentTime);
  XSync(d, False);
  pump_for(30ms);
}

void GuiTest::type_text(std::string_view text) {
  Display* d = x_display();
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and fall to the first test; otherwise
    // the second catches them.
    if (c < 0x20 || c > 0x7e) throw std::invalid_argument("type_text types printable ASCII only");
    const KeySym sym = static_cast<KeySym>(c);  // Latin-1 keysyms are the characters' codes
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (code == 0) throw std::invalid_argument(std::string("no key types ") + c);
    // Compares with what the key gives unshifted: for 'A' (0x41) that is 'a' (0x61), so Shift is
    // held; for 'a' they match and it is not.
    const bool shifted = XkbKeycodeToKeysym(d, code, 0, 0) != sym;
    if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
    XSync(d, False);
    pump_for(20ms);
  }
}

namespace {

// The window's role, or "" when it has none.
std::string x_role(Display* d, ::Window window) {
  const Atom role_atom = XInternAtom(d, "WM_WINDOW_ROLE", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* value = nullptr;
  std::string role;
  // The length is counted in 32-bit units, so up to 1024 bytes are read. With format 8 the item
  // count is the byte count.
  if (XGetWindowProperty(d, window, role_atom, 0, 256, False, AnyPropertyType, &type, &format, &items, &after,
                         &value) == Success &&
      value != nullptr && format == 8)
    role.assign(reinterpret_cast<char*>(value), items);
  if (value != nullptr) XFree(value);
  return role;
}

std::vector<::Window> x_children(Display* d, ::Window window) {
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  std::vector<::Window> out;
  // Zero means the query failed, and the list stays empty. Children come bottom-most first, so the
  // search below meets lower windows before higher ones.
  if (XQueryTree(d, window, &root, &parent, &children, &count) != 0) out.assign(children, children + count);
  if (children != nullptr) XFree(children);
  return out;
}

// The role should not be empty: a window without one reads as "" and would match.
std::optional<GdkRectangle> window_with_role(Display* d, std::string_view role) {
  const ::Window root = DefaultRootWindow(d);
  for (::Window top : x_children(d, root)) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, top, &attributes) == 0 || attributes.map_state != IsViewable) continue;
    std::vector<::Window> candidates{top};
    for (::Window inner : x_children(d, top)) candidates.push_back(inner);
    for (::Window w : candidates) {
      if (x_role(d, w) != role) continue;
      int x = 0, y = 0;
      ::Window child = 0;
      XWindowAttributes own{};
      // Translating the window's own origin to the root gives its place even inside a frame: at
      // (4, 24) in a frame whose inside starts at (100, 80) it is (104, 104).
      if (XGetWindowAttributes(d, w, &own) == 0 || !XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child))
        return std::nullopt;  // gone meanwhile
      return GdkRectangle{x, y, own.width, own.height};
    }
  }
  return std::nullopt;
}

}  // namespace

// A window manager puts each top-level window into a frame of its own: a
// window of the root or of one of its children.
std::optional<GdkRectangle> GuiTest::x_window_with_role(std::string_view role) {
  Display* d = x_display();
  // Another program's windows may go while they are looked at: the X error
  // that brings is expected here, and GDK would end this process for it.
  GdkDisplay* display = gdk_display_get_default();
  // Pushed after x_display, whose throw would otherwise leave the trap in place.
  gdk_x11_display_error_trap_push(display);
  std::optional<GdkRectangle> found = window_with_role(d, role);
  gdk_x11_display_error_trap_pop_ignored(display);
  return found;
}

void GuiTest::unmap_x(std::string_view label) {
  Display* d = x_display();
  // Goes to the server directly, past GTK, which learns of it only from the event that comes back.
  // The window must be realized to have an XID.
  XUnmapWindow(d, GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(shell_->gtk_window(label)))));
  XSync(d, False);
  pump_for(30ms);
}

bool GuiTest::x_mapped(std::string_view label) {
  Display* d = x_display();
  XWindowAttributes attributes{};
  XGetWindowAttributes(d, GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(shell_->gtk_window(label)))), &attributes);
  // A window that is mapped but hidden by an unmapped ancestor is IsUnviewable and counts as
  // mapped.
  return attributes.map_state != IsUnmapped;
}

// Blocks without turning the event loop, so the program must not wait for an answer from this
// process's windows. Only a failed start throws; an exit code of 3 is put in status as 3, and an
// end by a signal as -1.
std::string GuiTest::run_program(const std::vector<std::string>& argv, int* status) {
  std::vector<gchar*> args;
  // The pointers borrow argv's strings, which outlive the synchronous call; GLib's signature wants
  // them non-const and a null at the end.
  for (const auto& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
  args.push_back(nullptr);
  gchar* out = nullptr;
  GError* error = nullptr;
  int wait_status = 0;
  if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr, &wait_status,
                    &error)) {
    std::string text = error != nullptr ? error->message : "spawn failed";
    g_clear_error(&error);
    throw std::runtime_error(argv[0] + ": " + text);
  }
  *status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  std::string text = out != nullptr ? out : "";
  g_free(out);
  return text;
}

}  // namespace mosk::testing
