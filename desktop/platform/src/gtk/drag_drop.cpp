/*
 * Turns GTK's drag signals on a web view into page events for drags of files. The first motion
 * asks the drag source for its URI list; the reply reaches on_data, which sends "enter", and later
 * motions send "over". A drop asks for the list again, and that reply sends "drop". Progress is
 * kept in the entry's DropState, which is reset after a drop or a leave so that the next drag
 * starts afresh.
 */
#include "impl.hpp"
#include "vorlane_desktop_platform/app/dropped_paths.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_desktop::platform::gtk {
namespace {

namespace json = vorlane_model::json;
constexpr std::string_view kDragDropEvent = "vorlane://drag-drop";

// Positions go to the page in physical pixels.
json::Value position(const WindowEntry& entry) {
  // GTK reports logical coordinates: at scale factor 2, a pointer at (10, 20) is sent as (20, 40).
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(entry.view));
  return json::Value{{"x", entry.drop.x * scale}, {"y", entry.drop.y * scale}};
}

void send(WindowEntry& entry, json::Value payload) {
  send_event(entry, kDragDropEvent, json::to_compact(payload));
}

// Only drags of files are the page's drag-and-drop events; any other drag
// (text, or an element the page itself drags) stays WebKit's.
bool carries_files(GdkDragContext* context) {
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* at = gdk_drag_context_list_targets(context); at != nullptr; at = at->next) {
    // Atoms are interned, so equal names give the same atom and comparing the values is enough.
    if (GDK_POINTER_TO_ATOM(at->data) == uri_list) return true;
  }
  return false;
}

// Returns before the list is there; GTK delivers it later through "drag-data-received", to
// on_data.
void ask_for_paths(WindowEntry& entry, GdkDragContext* context, guint time) {
  gtk_drag_get_data(GTK_WIDGET(entry.view), context, gdk_atom_intern_static_string("text/uri-list"),
                    time);
}

// The drag is over the view at (x, y): a leave GTK sent meanwhile was none.
void still_over(WindowEntry& entry, gint x, gint y) {
  if (entry.drop.leave_source != 0) {
    g_source_remove(entry.drop.leave_source);
    entry.drop.leave_source = 0;
  }
  entry.drop.x = x;
  entry.drop.y = y;
}

gboolean on_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  if (!carries_files(context)) return FALSE;
  still_over(entry, x, y);
  // Asked once per drag. Motions that come before the reply send nothing, so "over" never precedes
  // "enter".
  if (!entry.drop.requested) {
    entry.drop.requested = true;
    ask_for_paths(entry, context, time);
  } else if (entry.drop.entered) {
    send(entry, json::Value{{"type", "over"}, {"position", position(entry)}});
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  // Handled here: WebKit would otherwise take the drop and navigate to the file.
  return TRUE;
}

gboolean send_leave(gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  // The source ends when this returns, so its id is cleared and nobody removes it a second time.
  entry.drop.leave_source = 0;
  bool entered = entry.drop.entered;
  entry.drop = DropState{};
  // A drag that left before its list arrived never sent "enter", so the page gets no "leave"
  // either.
  if (entered) send(entry, json::Value{{"type", "leave"}});
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  // Without a request this is no drag of files, and the signal goes on to WebKit.
  if (!entry.drop.requested) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK sends leave just before drop; wait a moment to tell the two apart.
  if (entry.drop.leave_source == 0) entry.drop.leave_source = g_timeout_add(50, send_leave, &entry);
}

gboolean on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  if (!carries_files(context)) return FALSE;
  still_over(entry, x, y);
  // Tells on_data that the next reply belongs to the drop and not to the entering drag.
  entry.drop.dropping = true;
  ask_for_paths(entry, context, time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
             guint, guint time, gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  if (!entry.drop.requested) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  const guchar* bytes = gtk_selection_data_get_data(selection);
  gint length = gtk_selection_data_get_length(selection);
  // A failed transfer gives null or a negative length, neither of which may reach the string
  // constructor.
  std::string list = bytes == nullptr || length <= 0
                         ? std::string()
                         : std::string(reinterpret_cast<const char*>(bytes), length);
  json::Value paths = json::Value::array();
  for (std::string& path : paths_from_uri_list(list)) paths.push_back(std::move(path));
  if (entry.drop.dropping) {
    send(entry, json::Value{{"type", "drop"}, {"paths", paths}, {"position", position(entry)}});
    // Success, and FALSE for deletion: the source keeps its files.
    gtk_drag_finish(context, TRUE, FALSE, time);
    entry.drop = DropState{};
    return;
  }
  entry.drop.entered = true;
  send(entry, json::Value{{"type", "enter"}, {"paths", paths}, {"position", position(entry)}});
}

}  // namespace

// The handlers hold a bare pointer to the entry, which must stay at its address until `disconnect`
// removes them. They run before the widget's own class handlers, which is why stopping an emission
// keeps it from WebKit.
void connect_drag_and_drop(WindowEntry& entry) {
  GtkWidget* view = GTK_WIDGET(entry.view);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), &entry);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), &entry);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), &entry);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), &entry);
}

}  // namespace vorlane_desktop::platform::gtk
