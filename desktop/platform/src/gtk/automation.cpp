#include <charconv>

#include "impl.hpp"

namespace vorlane_desktop::platform::gtk {
namespace {

// How long a session waits for the program to open the window it drives
// (the program opens it only once its start-up is done).
constexpr gint64 kWindowWaitMicroseconds = 30 * G_USEC_PER_SEC;

void version_parts(const std::string& version, guint64 (&parts)[3]) {
  const char* at = version.data();
  const char* end = version.data() + version.size();
  for (guint64& part : parts) {
    auto [next, failure] = std::from_chars(at, end, part);
    if (failure != std::errc() || next == end || *next != '.') return;
    at = next + 1;
  }
}

// WebKitWebDriver asks for a browsing context: the program's own window.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto& app = *static_cast<Application::Impl*>(data);
  gint64 deadline = g_get_monotonic_time() + kWindowWaitMicroseconds;
  while (app.find_window(app.spec.automation_window) == nullptr &&
         g_get_monotonic_time() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
  }
  WindowEntry* entry = app.find_window(app.spec.automation_window);
  return entry == nullptr ? nullptr : entry->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& app = *static_cast<Application::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app.spec.name.c_str());
  guint64 parts[3] = {0, 0, 0};
  version_parts(app.spec.version, parts);
  webkit_application_info_set_version(info, parts[0], parts[1], parts[2]);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), &app);
}

}  // namespace

void enable_automation(Application::Impl& app) {
  webkit_web_context_set_automation_allowed(app.context, TRUE);
  g_signal_connect(app.context, "automation-started", G_CALLBACK(on_automation_started), &app);
}

}  // namespace vorlane_desktop::platform::gtk
