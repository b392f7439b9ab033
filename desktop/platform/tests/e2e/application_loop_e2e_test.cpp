// The application's loop and its cross-thread calls in this process, on a
// private display: setup on the main thread, dialogs carried over from a
// worker that waits for the answer, window creation from a worker, and the
// exit status of request_exit with the exit event last.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "vorlane_desktop_platform/app/application.hpp"
#include "vorlane_desktop_testing/xvfb_display.hpp"

namespace vorlane_desktop::platform {
namespace {

// Answers each dialog as soon as it shows: OK for messages, cancel for file
// choosers; records the titles it saw.
struct DialogAnswerer {
  std::mutex mutex;
  std::vector<std::string> titles;  // guarded by mutex

  static gboolean tick(gpointer data) {
    auto& self = *static_cast<DialogAnswerer*>(data);
    GList* windows = gtk_window_list_toplevels();
    for (GList* at = windows; at != nullptr; at = at->next) {
      auto* window = GTK_WINDOW(at->data);
      if (!GTK_IS_DIALOG(window) || !gtk_widget_get_visible(GTK_WIDGET(window))) continue;
      // A file chooser loads its start folder after it shows; answer it once
      // it has.
      char* folder = GTK_IS_FILE_CHOOSER(window)
                         ? gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(window))
                         : nullptr;
      if (GTK_IS_FILE_CHOOSER(window) && folder == nullptr) continue;
      {
        std::lock_guard lock(self.mutex);
        self.titles.emplace_back(gtk_window_get_title(window));
        if (folder != nullptr) self.titles.emplace_back(folder);
      }
      g_free(folder);
      gtk_dialog_response(GTK_DIALOG(window),
                          GTK_IS_MESSAGE_DIALOG(window) ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
    }
    g_list_free(windows);
    return G_SOURCE_CONTINUE;
  }
};

TEST(ApplicationLoop, RunsSetupCarriesWorkersCallsAndEndsWithTheRequestedStatus) {
  if (!testing::program_available("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  auto display = testing::XvfbDisplay::start();
  ASSERT_TRUE(display) << display.error();
  setenv("DISPLAY", display->name().c_str(), 1);

  static const AssetTable no_page({});
  std::vector<std::string> events;  // main thread only
  std::atomic<bool> worker_done{false};
  std::optional<std::filesystem::path> folder{"unset"};
  std::string second_window;
  DialogAnswerer answerer;
  std::jthread worker;

  ApplicationSpec spec;
  spec.assets = &no_page;
  spec.setup = [&](Application& app) -> vorlane_model::error::Result<void> {
    events.push_back(g_main_context_is_owner(nullptr) ? "setup on main" : "setup elsewhere");
    g_timeout_add(50, DialogAnswerer::tick, &answerer);
    worker = std::jthread([&]() {
      app.show_message(app::MessageLevel::error, "Vorlane", "Папка недоступна");
      folder = app.pick_folder_from("Choose a folder", "/tmp");
      WindowSpec window;
      window.label = "main";
      window.title = "loop";
      window.size = {640, 480};
      auto first = app.create_window(window);
      auto second = app.create_window(window);
      second_window = first ? (second ? "opened twice" : second.error().code) : first.error().code;
      worker_done = true;
      app.request_exit(5);
      app.request_restart();
    });
    return {};
  };
  spec.on_run_event = [&](Application&, RunEvent event) {
    events.push_back(event == RunEvent::ready ? "ready" : "exit");
  };
  auto app = Application::create(std::move(spec));
  ASSERT_TRUE(app) << app.error();
  int status = (*app)->run();
  worker.join();

  // The first request ends the loop; the restart still marks the run.
  EXPECT_EQ(status, 5);
  EXPECT_TRUE((*app)->restart_requested());
  EXPECT_TRUE(worker_done.load());
  EXPECT_EQ(events, (std::vector<std::string>{"setup on main", "ready", "exit"}));
  EXPECT_EQ(answerer.titles, (std::vector<std::string>{"Vorlane", "Choose a folder", "/tmp"}));
  EXPECT_EQ(folder, std::nullopt) << "a cancelled folder dialog";
  EXPECT_EQ(second_window, "window_label_taken");
  EXPECT_EQ((*app)->window_labels(), (std::vector<std::string>{"main"}));

  // The loop is over: calls that would wait on it give up at once.
  std::jthread late([&]() {
    WindowSpec spec;
    spec.label = "late";
    auto window = (*app)->create_window(spec);
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error().code, "window_unavailable");
    EXPECT_EQ((*app)->pick_folder("late"), std::nullopt);
  });
}

}  // namespace
}  // namespace vorlane_desktop::platform
