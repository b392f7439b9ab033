#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "main_thread.hpp"
#include "vorlane_desktop_platform/app/application.hpp"

namespace vorlane_desktop::platform {

namespace gtk {

// A drag of files over one view, from its first motion to its drop or leave.
struct DropState {
  bool requested = false;  // the file list was asked for
  bool entered = false;    // "enter" was sent
  bool dropping = false;
  int x = 0;
  int y = 0;
  guint leave_source = 0;  // the deferred "leave" (GTK sends leave before drop)
};

struct WindowEntry {
  Application::Impl* app = nullptr;
  std::string label;
  std::string token;  // the bridge's secret, held only by the top frame's script
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  DropState drop;
};

// The page's bridge script for a window with `token` whose shell document
// is `vorlane://app/<shell_path>`.
std::string bridge_script(const std::string& token, const std::string& shell_path);
// `script` run only when the top frame shows the embedded page.
std::string embedded_only(const std::string& script);

void connect_bridge(WindowEntry& entry, WebKitUserContentManager* content);
void connect_drag_and_drop(WindowEntry& entry);
void disconnect(WindowEntry& entry);
void register_scheme(Application::Impl& app);
void enable_automation(Application::Impl& app);
void send_event(WindowEntry& entry, std::string_view event, const std::string& payload_json);
void handle_window_function(WindowEntry& entry, std::string_view key);

}  // namespace gtk

struct Application::Impl {
  ApplicationSpec spec;
  bool automation = false;
  Application* owner = nullptr;
  app::SharedState state;
  gtk::MainThread main;
  WebKitWebContext* context = nullptr;
  std::atomic<int> exit_status{0};
  std::atomic<bool> restart{false};
  bool quitting = false;  // main thread only

  mutable std::mutex windows_mutex;
  // guarded by windows_mutex for the map itself; the entries are used on the
  // main thread only.
  std::map<std::string, std::unique_ptr<gtk::WindowEntry>, std::less<>> windows;

  // Main thread only.
  gtk::WindowEntry* find_window(std::string_view label);
  gtk::WindowEntry* first_window();
  vorlane_model::error::Result<void> open_window(const WindowSpec& spec);
  void window_destroyed(gtk::WindowEntry* entry);
  void quit(int status);
};

}  // namespace vorlane_desktop::platform
