#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_desktop/app/framework.hpp"
#include "vorlane_desktop/app/shared_state.hpp"
#include "vorlane_desktop/dispatch/invocation.hpp"
#include "vorlane_desktop_platform/app/window_spec.hpp"
#include "vorlane_desktop_platform/assets/asset_table.hpp"
#include "vorlane_desktop_platform/bridge/command_gate.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::platform {

class Application;

// The events of the run, in the order they come: `ready` once, after the
// setup callback succeeded; `exit` once, last, when the loop has ended (also
// after a failed setup, which sends no `ready`).
enum class RunEvent { ready, exit };

// The named commands. Called on the main thread for every call that passed
// the gate (command_gate.hpp); answers false for a name it does not know,
// which the page then gets as "Command <name> not found". The responder may
// be answered later from any thread; dropped unanswered it answers not found.
using CommandHandler = std::function<bool(dispatch::Invocation)>;

struct ApplicationSpec {
  // The command line, program path first. "--automation" turns the
  // automation mode on (a WebDriver client puts it in the args of
  // "webkitgtk:browserOptions"; WebKitWebDriver itself only sets
  // WEBKIT_INSPECTOR_SERVER); nothing else here is read.
  std::vector<std::string> arguments;
  std::string name = "Vorlane";  // shown to automation clients
  std::string version;
  const AssetTable* assets = nullptr;  // the page; must outlive the application
  // The content security policy sent with one load of an HTML asset, given
  // that load's fresh script nonce (which replaced the page's placeholder);
  // none, or no function, fails the load. Main thread.
  std::function<std::optional<std::string>(std::string_view nonce)> served_policy;
  PermissionCheck permitted;
  CommandHandler commands;
  // Main thread, once, when the loop starts. An error stops the application
  // with status 1 (printed to standard error).
  std::function<vorlane_model::error::Result<void>(Application&)> setup;
  std::function<void(Application&, RunEvent)> on_run_event;
  // The label of the window that automation sessions drive.
  std::string automation_window = "main";
};

// The desktop layer over GTK 3 and WebKitGTK: one event loop, windows that
// show the compiled-in page from vorlane://app/, the command bridge with its
// origin, frame and permission checks, events to the pages, native dialogs,
// and WebKitWebDriver's automation mode.
//
// The page sees `window.__VORLANE_IPC__` (top frame of the embedded page
// only, a configurable global that the page takes and removes before any
// script of a module panel runs): `invoke(command, args)`,
// `listen(event, handler)`, `inWindow` and
// `window.{onFocusChanged, onDragDropEvent, toggleMaximize, startDragging}`.
// The bridge's script keeps the built-ins it calls from document start and
// writes each message itself, so the window's token never meets code the
// page could replace; events reach listeners only when sent with the token.
// The window's own events travel as "vorlane://focus-changed" (a boolean)
// and "vorlane://drag-drop" ({type, paths?, position?}, physical pixels);
// `listen`, `unlisten`, maximise and drag are checked as the framework keys
// of command_gate.hpp. The top frame never leaves the embedded origin and no
// frame loads another (navigation is refused, new windows too).
//
// Threads: `run` is called on the thread that created the application (the
// main thread) and returns when the loop ends. Every other member may be
// called from any thread; work on windows is carried to the main thread and
// the caller waits for it (except `emit` and `request_exit`, which return at
// once). Called after the loop has ended, waiting members give up at once
// (no window, a cancelled dialog).
//
// Lifetime: the application must outlive every responder and every thread
// that calls it (stop the command runtime before dropping it).
//
// Locking: the window table has one mutex and the queue to the main thread
// another; each is held only to find, change or post, never while GTK runs
// or the other is held, so there is no order between them.
class Application final : public app::Framework {
 public:
  // Fails when GTK cannot open a display or the described application has
  // no page to serve.
  [[nodiscard]] static vorlane_model::error::Result<std::unique_ptr<Application>> create(
      ApplicationSpec spec);
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Runs the loop; answers the status of the first request to end it
  // (`request_exit`, 0 when the last window closed, 1 when setup failed).
  int run();

  [[nodiscard]] app::SharedState& state();
  [[nodiscard]] bool automation() const;

  // Creates and shows a window. Fails with `window_label_taken` when the
  // label is in use, `window_unavailable` after the loop ended.
  [[nodiscard]] vorlane_model::error::Result<void> create_window(WindowSpec spec);
  // The labels of the open windows.
  [[nodiscard]] std::vector<std::string> window_labels() const;

  // app::Framework
  [[nodiscard]] vorlane_model::error::Result<std::filesystem::path> app_data_folder()
      const override;
  [[nodiscard]] vorlane_model::error::Result<std::filesystem::path> resource_folder()
      const override;
  void emit(std::string_view event, std::string payload_json) override;
  [[nodiscard]] std::vector<std::filesystem::path> pick_files(
      std::string_view title, const std::vector<app::FileFilter>& filters) override;
  [[nodiscard]] std::optional<std::filesystem::path> pick_file(
      std::string_view title, const std::vector<app::FileFilter>& filters) override;
  [[nodiscard]] std::optional<std::filesystem::path> pick_folder(std::string_view title) override;
  [[nodiscard]] std::optional<std::filesystem::path> pick_folder_from(
      std::string_view title, const std::filesystem::path& start) override;
  // Posted to the main thread, which runs the dialog there; answered as
  // cancelled when the loop has ended.
  void open_files_dialog(std::string_view title, const std::vector<app::FileFilter>& filters,
                         PickedFiles done) override;
  void open_folder_dialog(std::string_view title, const std::optional<std::filesystem::path>& start,
                          PickedFolder done) override;
  void show_message(app::MessageLevel level, std::string_view title,
                    std::string_view text) override;
  // The CLIPBOARD selection: its "text/uri-list" (local file URIs only,
  // through g_filename_from_uri), else its text.
  [[nodiscard]] vorlane_model::error::Result<app::ClipboardContent> clipboard() override;
  void request_exit(int status) override;
  // Ends the loop with status 0 and marks the run for a restart: once `run`
  // has returned and the program has let go of what it holds (the profile's
  // locks above all), it calls `relaunch`.
  void request_restart() override;
  [[nodiscard]] bool restart_requested() const;

  // Sends the event to one window only; false when it is not open. As with
  // `emit`, a payload that is not one JSON value is dropped, and only a
  // window showing the embedded page gets it.
  bool emit_to(std::string_view label, std::string_view event, std::string payload_json);

  struct Impl;

 private:
  explicit Application(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Replaces the process by a new run of this program with `arguments`
// (program path first, as given to the application); answers only when that
// fails. Descriptors opened with O_CLOEXEC, as every file of the program is,
// do not pass over.
[[nodiscard]] vorlane_model::error::Result<void> relaunch(
    const std::vector<std::string>& arguments);

// $XDG_DATA_HOME/vorlane, or ~/.local/share/vorlane when XDG_DATA_HOME is
// unset, empty or relative (as the XDG base-directory rules say).
[[nodiscard]] vorlane_model::error::Result<std::filesystem::path> app_data_folder_from(
    const char* xdg_data_home, const char* home);

}  // namespace vorlane_desktop::platform
