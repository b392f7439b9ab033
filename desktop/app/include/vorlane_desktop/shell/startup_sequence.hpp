#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

#include "vorlane_desktop/app/framework.hpp"
#include "vorlane_desktop/app/shared_state.hpp"
#include "vorlane_desktop/core_update_runtime/update_settings.hpp"
#include "vorlane_host/host/job_events.hpp"
#include "vorlane_http/client_options.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/worker/import_executor.hpp"

namespace vorlane_desktop::shell {

// What the start-up asks of the program around it.
struct StartupHooks {
  // Builds the main window from the configuration's window entry; called
  // last, once every shared state is registered, so no command from the
  // page can arrive before its service exists. Its failure is a start-up
  // failure.
  std::function<vorlane_model::error::Result<void>()> create_main_window;
  // The engine's importer. Left empty, the build's own choice: with a
  // module manager, the installed worker modules' (signature step on);
  // without one, the importer that refuses every import.
  std::function<std::shared_ptr<const vorlane_module_contracts::import::ImportExecutor>()> importer;
  // What catalog refreshes build their HTTP client from. Left empty, the
  // client's defaults and the system's certificates; a test program gives
  // the certificate authority of its loopback catalog host.
  std::optional<vorlane_http::ClientOptions> catalog_client{};
  // How the Core updates itself. Left empty, the build's settings; a test
  // program gives its loopback channel, key, time-outs and layout.
  std::optional<core_update_runtime::UpdateSettings> core_updates{};
};

// Opens the working folder's profile and composes the long-lived services,
// in this order: the app-data folder, the working folder, the module
// services, the prepared profile and its recovered-profile check, the engine,
// the clean-up of unfinished exports, the job-event subscription, the
// article-resource server, the desktop library service and, with a module
// manager, the module-asset server and the module UI host (its starter
// folder `<resources>/starter` when that exists, its remembered export
// folder in `<app data>/export-folder.json`); then registers the shared
// state (working folder, module services, the hooks' catalog client
// settings when they give some, module control with the module operations
// service over the UI host, the UI host's export runner, module UI, Core
// update, the resource server's slot, the desktop library service's slot;
// the working folder as soon as the profile passed its check),
// creates the main window and last hands the stored jobs' module references
// to the module manager. Answers the subscription for the pump. On
// failure, what was registered stays, the rest made so far is released.
// A Core update receipt that the boot check could not read and set aside
// is reported on `err` (kSetAsideNotice, its new path, the read's error)
// and the start goes on.
inline constexpr std::string_view kSetAsideNotice =
    "Журнал обновления Core не читается и отложен, запускается установленная сборка: ";
[[nodiscard]] vorlane_model::error::Result<vorlane_host::JobEventReceiver> compose_services(
    app::Framework& framework, app::SharedState& state,
    const std::filesystem::path& default_profile, const StartupHooks& hooks,
    std::ostream& err = std::cerr);

// The exit handler's part for exports: shuts the export runner down (it
// cancels a running export and joins its thread) when one is registered in
// the shared state; nothing otherwise.
void stop_exports(const app::SharedState& state);

// The start-up thread's body: `compose_services`, then the job-event pump
// until `shutdown` is set or the engine goes; a failure instead goes
// through `report_startup_failure` (on `err`) and the exit with status 1.
// `framework` and `state` must outlive the thread.
void run_startup(app::Framework& framework, app::SharedState& state,
                 std::filesystem::path default_profile,
                 std::shared_ptr<const std::atomic<bool>> shutdown, StartupHooks hooks,
                 std::ostream& err);

}  // namespace vorlane_desktop::shell
