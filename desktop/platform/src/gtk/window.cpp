/*
 * Builds the windows, each holding one web view, and keeps their entries from opening to
 * destruction. open_window creates the entry, hooks its signals, loads the page and then hands the
 * entry to the `windows` map. GTK's "destroy" signal leads back to window_destroyed, which unhooks
 * the signals, takes the entry out of the map and quits after the last one. Signal handlers carry
 * bare entry pointers, so an entry must not move or be freed while they are connected.
 */
#include <sodium.h>

#include "impl.hpp"
#include "vorlane_model/encoding/hex.hpp"

namespace vorlane_desktop::platform {
namespace error = vorlane_model::error;
using gtk::WindowEntry;

namespace {

// 32 random bytes become 64 lowercase hex digits, a separate token for each window.
std::string new_token() {
  unsigned char bytes[32];
  // sodium_init gives 0 at first and 1 when already done; only a negative result means that no
  // random bytes can be had.
  if (sodium_init() < 0) std::abort();
  randombytes_buf(bytes, sizeof bytes);
  return vorlane_model::encoding::to_hex_lower(std::span<const std::uint8_t>(bytes, sizeof bytes));
}

// Nothing but the embedded page is ever loaded, in the top frame or in a
// sub-frame: a link, a script, a dropped file or a redirect elsewhere is
// ignored, and no new window opens (external links go through a command).
// WebKitGTK does not tell the two frames apart here, and the page's policy
// admits no foreign frame anyway; "about:srcdoc" is the page's own content.
bool may_load(const char* uri) {
  if (uri == nullptr) return false;
  return is_embedded_origin(uri) || std::string_view(uri) == "about:srcdoc";
}

// TRUE means the decision was made here. New windows are ignored, navigations go by may_load, and
// other decisions, such as those on responses, return FALSE for WebKit's default handling.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (may_load(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// Null tells WebKit that no view was made, so a script's window.open gets no window.
GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

void on_view_close(WebKitWebView*, gpointer data) {
  // Closing from the page takes the same path as closing the window: its "destroy" signal runs
  // on_window_destroy.
  gtk_widget_destroy(static_cast<WindowEntry*>(data)->window);
}

void on_active_changed(GObject* window, GParamSpec*, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  bool active = gtk_window_is_active(GTK_WINDOW(window));
  // The payload is JSON text, and the bare words true and false are already valid JSON.
  gtk::send_event(*entry, "vorlane://focus-changed", active ? "true" : "false");
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  entry->app->window_destroyed(entry);
}

// The null lists set no limit on addresses, so a script that must run only in the embedded page
// needs the embedded_only wrapper. The caller releases the returned script.
WebKitUserScript* top_frame_script(const std::string& source) {
  return webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
}

WebKitWebView* new_view(Application::Impl& app, WindowEntry& entry, const WindowSpec& spec) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The bridge is connected and the scripts are added before the view exists, so its first
  // document already finds them.
  gtk::connect_bridge(entry, content);
  WebKitUserScript* bridge = top_frame_script(gtk::bridge_script(entry.token, spec.content_path));
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  for (const std::string& script : spec.init_scripts) {
    WebKitUserScript* init = top_frame_script(gtk::embedded_only(script));
    webkit_user_content_manager_add_script(content, init);
    webkit_user_script_unref(init);
  }
  // The context and the automation flag can only be set at construction, hence g_object_new with
  // properties.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.context, "user-content-manager",
                   content, "is-controlled-by-automation", app.automation, nullptr));
  // The view keeps its own reference to the content manager.
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &entry);
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_view), &entry);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), &entry);
  return view;
}

}  // namespace

namespace gtk {

// The view and its content manager may still signal while GTK takes the
// window apart, after the entry is gone: nothing of theirs reaches it then.
void disconnect(WindowEntry& entry) {
  // A pending "leave" timer also holds the entry's address and would fire after the entry is gone.
  if (entry.drop.leave_source != 0) g_source_remove(entry.drop.leave_source);
  entry.drop.leave_source = 0;
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(entry.view),
                                       &entry);
  g_signal_handlers_disconnect_by_data(entry.view, &entry);
  g_signal_handlers_disconnect_by_data(entry.window, &entry);
}

}  // namespace gtk

// The lock covers the lookup only. The entry stays owned by the map, so the pointer is good until
// window_destroyed removes it.
WindowEntry* Application::Impl::find_window(std::string_view label) {
  std::lock_guard lock(windows_mutex);
  auto found = windows.find(label);
  return found == windows.end() ? nullptr : found->second.get();
}

WindowEntry* Application::Impl::first_window() {
  std::lock_guard lock(windows_mutex);
  // First in label order, not in order of opening: with "main" and "about" open, this is "about".
  return windows.empty() ? nullptr : windows.begin()->second.get();
}

error::Result<void> Application::Impl::open_window(const WindowSpec& spec) {
  // Checked before anything is built: `emplace` keeps an existing entry, so a second one with the
  // same label would be freed while its signals still pointed at it.
  if (find_window(spec.label) != nullptr) {
    return std::unexpected(
        error::AppError("window_label_taken", "A window labelled " + spec.label + " exists"));
  }
  // On the heap from the start, so the address given to the signal handlers stays the same when
  // the pointer moves into the map.
  auto entry = std::make_unique<WindowEntry>();
  entry->app = this;
  entry->label = spec.label;
  entry->token = new_token();
  entry->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(entry->window);
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, spec.size.width, spec.size.height);
  if (spec.minimum_size) {
    GdkGeometry hints{};
    hints.min_width = spec.minimum_size->width;
    hints.min_height = spec.minimum_size->height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  entry->view = new_view(*this, *entry, spec);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(entry->view));
  gtk::connect_drag_and_drop(*entry);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active_changed), entry.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), entry.get());
  std::string uri = std::string(kEmbeddedOrigin) + "/" + spec.content_path;
  webkit_web_view_load_uri(entry->view, uri.c_str());
  gtk_widget_show_all(entry->window);
  {
    std::lock_guard lock(windows_mutex);
    windows.emplace(spec.label, std::move(entry));
  }
  return {};
}

void Application::Impl::window_destroyed(WindowEntry* entry) {
  // Must come first, while the entry and its view can still be reached.
  gtk::disconnect(*entry);
  std::unique_ptr<WindowEntry> owned;
  bool none_left = false;
  {
    std::lock_guard lock(windows_mutex);
    auto found = windows.find(entry->label);
    // Only the entry that the map really holds under this label is removed.
    if (found == windows.end() || found->second.get() != entry) return;
    // Moved out so that the entry is freed when the function returns and not under the lock.
    owned = std::move(found->second);
    windows.erase(found);
    none_left = windows.empty();
  }
  // As with any desktop program: closing the last window ends it.
  if (none_left) quit(0);
}

}  // namespace vorlane_desktop::platform
