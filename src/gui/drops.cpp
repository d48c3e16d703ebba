// Files dragged onto a window from outside. A window that reports drops has
// its webview's own drop handling taken over: the drag's entry, moves, drop
// and leave go to the window-event listener, positions in physical pixels
// from the top-left of the web content. A window that leaves drops to its
// page (the main window) only remembers the files of the last drop, for the
// page's drop-open message. A drag's entry carries the position of its first
// move over the window, and a window the drag left is reported left before
// the next window's entry.
#include <filesystem>

#include "gui/shell_impl.h"

namespace mosk::gui {

namespace {

using platform::DragDropEvent;

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

std::vector<std::string> dropped_files(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) return paths;
  for (gchar** u = uris; *u != nullptr; ++u) {
    if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

DragDropEvent event(const Window& w, DragDropEvent::Kind kind, std::vector<std::filesystem::path> paths, int x, int y) {
  const int s = gtk_widget_get_scale_factor(w.window);
  return DragDropEvent{kind, std::move(paths), double(x) * s, double(y) * s};
}

void report_leave(Window& w) {
  w.leave_source = 0;
  if (!w.dragging) return;
  w.dragging = false;
  w.awaiting = Window::Awaiting::Nothing;
  w.shell->report(w.label, DragDropEvent{DragDropEvent::Kind::Leave, {}, 0, 0});
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (w->leave_source != 0) {
    g_source_remove(w->leave_source);
    w->leave_source = 0;
  }
  if (!w->dragging) {
    // A window the drag left is reported as left before this one is entered:
    // its leave waits a turn of the loop, and a drag between two windows of
    // the program can reach this one first.
    std::vector<Window*> left;
    for (auto& [label, other] : w->shell->windows)
      if (other.get() != w && other->leave_source != 0) left.push_back(other.get());
    for (Window* other : left) {
      g_source_remove(other->leave_source);
      report_leave(*other);
    }
    // The entry is reported once the drag's files have arrived, at the
    // position of this first move.
    w->dragging = true;
    w->awaiting = Window::Awaiting::Enter;
    w->enter_x = x;
    w->enter_y = y;
    gtk_drag_get_data(widget, context, uri_list(), time);
  } else if (w->awaiting == Window::Awaiting::Nothing) {
    w->shell->report(w->label, event(*w, DragDropEvent::Kind::Over, {}, x, y));
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

// GTK sends a leave before every drop too: the leave waits a turn of the
// loop and is dropped when a drop follows.
void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto* w = static_cast<Window*>(data);
  g_signal_stop_emission_by_name(widget, "drag-leave");
  if (w->leave_source != 0) return;
  w->leave_source = g_idle_add(
      [](gpointer data) -> gboolean {
        report_leave(*static_cast<Window*>(data));
        return G_SOURCE_REMOVE;
      },
      w);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (w->leave_source != 0) {
    g_source_remove(w->leave_source);
    w->leave_source = 0;
  }
  w->awaiting = Window::Awaiting::Drop;
  gtk_drag_get_data(widget, context, uri_list(), time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* selection, guint,
             guint time, gpointer data) {
  auto* w = static_cast<Window*>(data);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  auto files = dropped_files(selection);
  std::vector<std::filesystem::path> paths(files.begin(), files.end());
  const auto awaited = w->awaiting;
  w->awaiting = Window::Awaiting::Nothing;
  if (awaited == Window::Awaiting::Enter) {
    w->shell->report(w->label, event(*w, DragDropEvent::Kind::Enter, std::move(paths), w->enter_x, w->enter_y));
  } else if (awaited == Window::Awaiting::Drop) {
    w->dragging = false;
    w->shell->report(w->label, event(*w, DragDropEvent::Kind::Drop, std::move(paths), x, y));
    gtk_drag_finish(context, TRUE, FALSE, time);
  }
}

// The page handles the drop; the files are only noted on the way.
void note_drop(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint, guint, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (gtk_selection_data_get_target(selection) != uri_list()) return;
  auto files = dropped_files(selection);
  if (!files.empty()) w->dropped = std::move(files);
}

}  // namespace

void GtkShell::Impl::attach_drops(Window& w) {
  GtkWidget* view = GTK_WIDGET(w.view);
  if (!w.file_drops) {
    g_signal_connect(view, "drag-data-received", G_CALLBACK(note_drop), &w);
    return;
  }
  static GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_dest_set(view, GtkDestDefaults(0), targets, 1, GDK_ACTION_COPY);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), &w);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), &w);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), &w);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), &w);
}

}  // namespace mosk::gui
