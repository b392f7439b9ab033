/*
 * Carries the application from creation to exit on GTK. Creation needs assets and a display and
 * builds the web context; run() then starts the loop, with the caller's setup as an idle callback,
 * and returns the status that quit() stored. Windows, events and exit requests are handed to the
 * main thread through `main`, which is closed once the loop has ended. A restart is an ordinary
 * exit with a flag set, for the caller to act on with relaunch().
 */
#include "vorlane_desktop_platform/app/application.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "impl.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/json/document.hpp"

namespace vorlane_desktop::platform {
namespace error = vorlane_model::error;

// Only absolute paths count. With XDG_DATA_HOME "data" and HOME "/home/u" the relative value is
// passed over and the result is "/home/u/.local/share/vorlane".
error::Result<std::filesystem::path> app_data_folder_from(const char* xdg_data_home,
                                                          const char* home) {
  if (xdg_data_home != nullptr && xdg_data_home[0] == '/') {
    return std::filesystem::path(xdg_data_home) / "vorlane";
  }
  if (home == nullptr || home[0] != '/') {
    return std::unexpected(
        error::AppError("app_data_unavailable", "Не удалось определить папку данных приложения"));
  }
  return std::filesystem::path(home) / ".local" / "share" / "vorlane";
}

error::Result<std::unique_ptr<Application>> Application::create(ApplicationSpec spec) {
  if (spec.assets == nullptr) {
    return std::unexpected(error::AppError("invalid_application", "The application has no page"));
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(error::AppError("display_unavailable", "GTK cannot open a display"));
  }
  auto impl = std::make_unique<Impl>();
  // Starts at 1 to pass over the program name, and must come before `spec` is moved from below.
  for (std::size_t i = 1; i < spec.arguments.size(); ++i) {
    impl->automation = impl->automation || spec.arguments[i] == "--automation";
  }
  impl->spec = std::move(spec);
  impl->context = webkit_web_context_new();
  gtk::register_scheme(*impl);
  // Only an explicit request turns automation on: a remote client could
  // otherwise drive the window.
  if (impl->automation) gtk::enable_automation(*impl);
  auto application = std::unique_ptr<Application>(new Application(std::move(impl)));
  // The idle callback in run() reaches the application through this pointer. Moving the unique_ptr
  // to the caller does not change the address.
  application->impl_->owner = application.get();
  return application;
}

Application::Application(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Application::~Application() {
  std::map<std::string, std::unique_ptr<gtk::WindowEntry>, std::less<>> windows;
  {
    // The map is only emptied under the lock; the windows are destroyed after it is released, so
    // code that runs during the destruction can take the mutex.
    std::lock_guard lock(impl_->windows_mutex);
    windows.swap(impl_->windows);
  }
  for (auto& [label, entry] : windows) {
    gtk::disconnect(*entry);
    gtk_widget_destroy(entry->window);
  }
  if (impl_->context != nullptr) g_object_unref(impl_->context);
}

int Application::run() {
  // Queued before gtk_main() but run inside it, so that setup has a running loop: a quit() called
  // from there finds a loop to end.
  g_idle_add_once(
      [](gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        if (impl->spec.setup) {
          auto done = impl->spec.setup(*impl->owner);
          if (!done) {
            std::fprintf(stderr, "%s\n", done.error().text().c_str());
            // A failed setup gives exit status 1, and the ready event is not sent.
            impl->quit(1);
            return;
          }
        }
        if (impl->spec.on_run_event) impl->spec.on_run_event(*impl->owner, RunEvent::ready);
      },
      impl_.get());
  gtk_main();
  impl_->main.close();
  // Sent after the loop has ended and `main` is closed, so the handler cannot count on work being
  // done there.
  if (impl_->spec.on_run_event) impl_->spec.on_run_event(*this, RunEvent::exit);
  return impl_->exit_status.load();
}

app::SharedState& Application::state() {
  return impl_->state;
}
bool Application::automation() const {
  return impl_->automation;
}

error::Result<void> Application::create_window(WindowSpec spec) {
  return impl_->main.call<error::Result<void>>(
      [this, &spec]() { return impl_->open_window(spec); },
      std::unexpected(error::AppError("window_unavailable", "The application has ended")));
}

std::vector<std::string> Application::window_labels() const {
  std::lock_guard lock(impl_->windows_mutex);
  std::vector<std::string> labels;
  for (const auto& [label, entry] : impl_->windows) labels.push_back(label);
  return labels;
}

error::Result<std::filesystem::path> Application::app_data_folder() const {
  return app_data_folder_from(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

error::Result<std::filesystem::path> Application::resource_folder() const {
  // Installed as <prefix>/bin/vorlane with its resources in <prefix>/share/vorlane.
  auto program = vorlane_model::fs::file_system().real_path("/proc/self/exe");
  if (!program) return std::unexpected(error::AppError::from_errno(program.error()));
  // The first parent is the bin folder, the second the prefix: "/usr/bin/vorlane" gives
  // "/usr/share/vorlane".
  return program->parent_path().parent_path() / "share" / "vorlane";
}

void Application::emit(std::string_view event, std::string payload_json) {
  // A payload that is not JSON would be run as script in the page.
  if (!vorlane_model::json::parse_value(payload_json)) return;
  // A posted task can outlive this call, so it owns the event name and the payload. emit_to()
  // captures by reference instead, because call() brings the lambda's result back before it
  // returns.
  impl_->main.post(
      [impl = impl_.get(), event = std::string(event), payload = std::move(payload_json)]() {
        for (auto& [label, entry] : impl->windows) gtk::send_event(*entry, event, payload);
      });
}

bool Application::emit_to(std::string_view label, std::string_view event,
                          std::string payload_json) {
  if (!vorlane_model::json::parse_value(payload_json)) return false;
  return impl_->main.call<bool>(
      [&]() {
        auto* entry = impl_->find_window(label);
        if (entry == nullptr) return false;
        gtk::send_event(*entry, event, payload_json);
        return true;
      },
      false);
}

void Application::request_exit(int status) {
  impl_->main.post([impl = impl_.get(), status]() { impl->quit(status); });
}

void Application::request_restart() {
  // Set before the exit is requested, so the flag is already true when that exit makes run()
  // return.
  impl_->restart.store(true);
  request_exit(0);
}

bool Application::restart_requested() const {
  return impl_->restart.load();
}

error::Result<void> relaunch(const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    return std::unexpected(error::AppError("relaunch_failed", "No program arguments"));
  }
  std::vector<char*> argv;
  // The pointers are borrowed from `arguments`, which outlives the call; execv() does not change
  // the strings and finds the end of the list by the null pointer.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv("/proc/self/exe", argv.data());
  // Reached only when execv() fails, since on success the new program replaces this one.
  return std::unexpected(error::AppError::from_errno(errno));
}

// The first request to end decides the status; later ones change nothing.
void Application::Impl::quit(int status) {
  if (quitting) return;
  quitting = true;
  exit_status.store(status);
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace vorlane_desktop::platform
