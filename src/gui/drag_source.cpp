// Files dragged out of a window: a native drag begun from the window's last
// button press while that press is still in progress, in that window (else
// "no button held in LABEL to start the drag from"), offering the files as "text/uri-list" with the drag picture
// under the cursor. The request's `ended` learns once whether the drag was
// dropped or cancelled; a window that goes away mid-drag ends it cancelled.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "gui/shell_impl.h"
#include "util/log.h"

namespace mosk::gui {

namespace {

struct DragOut {
  std::vector<std::string> uris;
  platform::DragEnded ended;
  bool failed = false;
};

constexpr const char* kDragKey = "mosk-drag-out";

DragOut* current(Window& w) { return static_cast<DragOut*>(g_object_get_data(G_OBJECT(w.window), kDragKey)); }

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer data) {
  auto* w = static_cast<Window*>(data);
  DragOut* drag = current(*w);
  if (drag == nullptr) return;
  std::vector<gchar*> list;
  for (auto& uri : drag->uris) list.push_back(uri.data());
  list.push_back(nullptr);
  gtk_selection_data_set_uris(selection, list.data());
}

gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer data) {
  if (DragOut* drag = current(*static_cast<Window*>(data))) drag->failed = true;
  return FALSE;  // let GTK show the drag going back
}

void on_end(GtkWidget*, GdkDragContext*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  DragOut* drag = current(*w);
  if (drag != nullptr) w->shell->end_drag_out(*w, !drag->failed);
}

gboolean on_press(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (w->last_press != nullptr) gdk_event_free(w->last_press);
  w->last_press = gdk_event_copy(event);
  // A press here ends whatever press another window had.
  for (auto& [label, other] : w->shell->windows) other->pressing = other.get() == w;
  return FALSE;  // the page sees the press as well
}

gboolean on_release(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Window*>(data)->pressing = false;
  return FALSE;
}

// Whether the window's own press is still in progress: a drag begun from a
// press already let go would stick to the pointer until the next click, and
// one held over another window belongs to that window.
bool press_held(const Window& w) {
  if (!w.pressing) return false;
  GdkDevice* device = pointer_device();
  GdkWindow* window = gtk_widget_get_window(w.window);
  if (device == nullptr || window == nullptr) return false;
  guint button = 1;
  gdk_event_get_button(w.last_press, &button);
  if (button < 1 || button > 5) return false;
  GdkModifierType state{};
  gdk_device_get_state(device, window, nullptr, &state);
  return (state & (GDK_BUTTON1_MASK << (button - 1))) != 0;
}

}  // namespace

void GtkShell::Impl::attach_drag_source(Window& w) {
  gtk_widget_add_events(GTK_WIDGET(w.view), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(w.view, "button-press-event", G_CALLBACK(on_press), &w);
  g_signal_connect(w.view, "button-release-event", G_CALLBACK(on_release), &w);
  g_signal_connect(w.window, "drag-data-get", G_CALLBACK(on_data_get), &w);
  g_signal_connect(w.window, "drag-failed", G_CALLBACK(on_failed), &w);
  g_signal_connect(w.window, "drag-end", G_CALLBACK(on_end), &w);
}

void GtkShell::Impl::end_drag_out(Window& w, bool dropped) {
  auto* drag = static_cast<DragOut*>(g_object_steal_data(G_OBJECT(w.window), kDragKey));
  if (drag == nullptr) return;
  platform::DragOutcome outcome{dropped, 0, 0};
  if (GdkDevice* device = pointer_device(); device != nullptr && !wayland) {
    int x = 0, y = 0;
    gdk_device_get_position(device, nullptr, &x, &y);
    const int s = scale(w);
    outcome.x = double(x) * s;
    outcome.y = double(y) * s;
  }
  auto ended = std::move(drag->ended);
  delete drag;
  try {
    ended(outcome);
  } catch (const std::exception& e) {
    log_line("gui", std::string("the end of a drag could not be answered: ") + e.what());
  }
}

void GtkShell::Impl::start_drag_out(Window& w, const platform::DragRequest& request, platform::DragEnded ended) {
  if (w.last_press == nullptr) throw std::runtime_error("no button press in " + w.label + " to start the drag from");
  if (!press_held(w)) throw std::runtime_error("no button held in " + w.label + " to start the drag from");
  auto drag = std::make_unique<DragOut>();
  for (const auto& item : request.items) drag->uris.push_back(file_uri(item, "not a file to drag"));
  drag->ended = std::move(ended);
  // One drag at a time: one still going counts as cancelled.
  end_drag_out(w, false);

  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  guint button = 1;
  gdk_event_get_button(w.last_press, &button);
  g_object_set_data_full(G_OBJECT(w.window), kDragKey, drag.release(),
                         [](gpointer p) { delete static_cast<DragOut*>(p); });
  GdkDragContext* context = gtk_drag_begin_with_coordinates(w.window, targets, GdkDragAction(GDK_ACTION_COPY), int(button),
                                                            w.last_press, -1, -1);
  gtk_target_list_unref(targets);
  if (context == nullptr) {
    g_object_set_data(G_OBJECT(w.window), kDragKey, nullptr);
    throw std::runtime_error("the window system refused the drag");
  }
  GError* error = nullptr;
  if (GdkPixbuf* icon = gdk_pixbuf_new_from_file(request.image.c_str(), &error)) {
    gtk_drag_set_icon_pixbuf(context, icon, 0, 0);
    g_object_unref(icon);
  } else {
    log_line("gui", "drag picture not shown: " + valid_utf8(error != nullptr ? error->message : "unreadable"));
    if (error != nullptr) g_error_free(error);
    gtk_drag_set_icon_default(context);
  }
}

void GtkShell::start_drag_until_end(const platform::DragRequest& request, platform::DragEnded ended) {
  impl_->main.call([&] { impl_->start_drag_out(impl_->require(request.window), request, std::move(ended)); });
}

void GtkShell::start_drag(const platform::DragRequest& request) {
  try {
    start_drag_until_end(request, [](const platform::DragOutcome&) {});
  } catch (const std::exception& e) {
    log_line("gui", std::string("the drag did not start: ") + e.what());
  }
}

}  // namespace mosk::gui
