#include "vorlane_desktop/shell/startup_sequence.hpp"

#include <utility>

#include "vorlane_desktop/commands/library_access.hpp"
#include "vorlane_desktop/core_update_commands/core_update_state.hpp"
#include "vorlane_desktop/core_update_runtime/boot_check.hpp"
#include "vorlane_desktop/core_update_runtime/build_identity.hpp"
#include "vorlane_desktop/core_update_runtime/core_update_runtime.hpp"
#include "vorlane_desktop/export_jobs/export_jobs.hpp"
#include "vorlane_desktop/export_recovery/export_journal.hpp"
#include "vorlane_desktop/module_assets/module_asset_server.hpp"
#include "vorlane_desktop/module_commands/module_ui_state.hpp"
#include "vorlane_desktop/module_operation_commands/catalog_client.hpp"
#include "vorlane_desktop/module_operation_commands/module_control_state.hpp"
#include "vorlane_desktop/module_operations/module_operations.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/modules/module_services.hpp"
#include "vorlane_desktop/resource_protocol/resource_server.hpp"
#include "vorlane_desktop/service/desktop_service.hpp"
#include "vorlane_desktop/service_slot/service_slot.hpp"
#include "vorlane_desktop/service_slot/slot_errors.hpp"
#include "vorlane_desktop/shell/job_event_pump.hpp"
#include "vorlane_desktop/shell/startup_failure.hpp"
#include "vorlane_desktop/working_folder/working_folder.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_host/import_executor/unavailable_import_executor.hpp"
#include "vorlane_host/profile/prepared_profile.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_module_runtime/process/native_import_executor.hpp"

namespace vorlane_desktop::shell {

namespace {

using vorlane_model::error::Result;
using ResourceSlot = service_slot::ServiceSlot<std::shared_ptr<resource_protocol::ResourceServer>>;
using Importer = std::shared_ptr<const vorlane_module_contracts::import::ImportExecutor>;

// What the first half of the start-up leaves to the second.
struct OpenedProfile {
  std::shared_ptr<modules::ModuleServices> modules;
  std::shared_ptr<vorlane_host::Host> host;
};

// The hook's importer when the program brings one; else imports run through
// the installed worker modules, each entrypoint's signature step on; without
// a module manager no import can run.
Importer choose_importer(const StartupHooks& hooks, const modules::ModuleServices& services) {
  if (hooks.importer) return hooks.importer();
  if (services.manager)
    return std::make_shared<vorlane_module_runtime::process::NativeImportExecutor>(services.manager,
                                                                                   false);
  return std::make_shared<vorlane_host::import_executor::UnavailableImportExecutor>();
}

// The boot check's notice of a receipt it set aside, on the start-up's
// error stream: the one place a person learns why the update's record is
// gone and where it went.
void report_set_aside(const core_update_runtime::SetAsideReceipt& set_aside, std::ostream& err) {
  err << kSetAsideNotice << set_aside.moved_to.string() << " (" << set_aside.reason.text() << ")\n"
      << std::flush;
}

// From the app-data folder to the open engine. The working folder is
// registered as soon as its profile passed the recovered-profile check.
Result<OpenedProfile> open_profile(app::Framework& framework, app::SharedState& state,
                                   const std::filesystem::path& default_profile,
                                   const StartupHooks& hooks, std::ostream& err) {
  VORLANE_ASSIGN_OR_RETURN(auto app_data, framework.app_data_folder());
  VORLANE_ASSIGN_OR_RETURN(auto folder,
                           working_folder::WorkingFolder::load(default_profile, app_data));
  // The module root sits beside the default profile, not the moved one.
  VORLANE_ASSIGN_OR_RETURN(auto module_services, modules::initialize(app_data, default_profile));
  auto importer = choose_importer(hooks, module_services);
  // Before anything opens the profile: is this the build an open Core
  // update planned to start, or the one it came from?
  if (module_services.manager) {
    VORLANE_ASSIGN_OR_RETURN(
        const auto set_aside,
        core_update_runtime::check_pending_boot(
            app_data / core_update_runtime::kRecoveryFolderName, *module_services.manager,
            module_services.capabilities, core_update_runtime::this_build_id()));
    if (set_aside) report_set_aside(*set_aside, err);
  }
  VORLANE_ASSIGN_OR_RETURN(auto prepared,
                           vorlane_host::profile_upgrade::prepare_profile_upgrade(
                               folder.profile_path, module_services.capabilities, {}));
  // A failed check drops `prepared`, and with it the profile's locks.
  VORLANE_TRY(folder.check_recovered_profile());
  state.put(std::make_shared<working_folder::WorkingFolder>(std::move(folder)));
  VORLANE_ASSIGN_OR_RETURN(
      auto host, vorlane_host::Host::open_prepared(std::move(prepared), true, std::move(importer)));
  return OpenedProfile{std::make_shared<modules::ModuleServices>(std::move(module_services)),
                       std::make_shared<vorlane_host::Host>(std::move(host))};
}

// The module UI host over the module manager, the library service and a
// new module-asset server, with the starter folder (when the resource
// folder holds one), the remembered export folder's file and the window
// framework, whose clipboard panels are offered. None without a module
// manager.
Result<std::shared_ptr<module_service::ModuleUiService>> start_ui_host(
    app::Framework& framework, const modules::ModuleServices& modules,
    std::shared_ptr<service::DesktopService> library, const std::string& resource_origin) {
  if (!modules.manager) return std::shared_ptr<module_service::ModuleUiService>();
  VORLANE_ASSIGN_OR_RETURN(auto assets, module_assets::ModuleAssetServer::start());
  VORLANE_ASSIGN_OR_RETURN(auto app_data, framework.app_data_folder());
  auto host = std::make_shared<module_service::ModuleUiService>(
      modules.manager, std::move(library),
      std::shared_ptr<module_assets::ModuleAssetServer>(std::move(assets)), resource_origin);
  if (auto resources = framework.resource_folder()) {
    std::error_code failed;
    if (std::filesystem::is_directory(*resources / "starter", failed))
      host->set_starter(*resources / "starter");
  }
  host->set_export_folder_file(app_data / "export-folder.json");
  host->set_framework(&framework);
  return host;
}

// The Core update runtime over the module manager, the engine and the
// module operations service, with the recovery folder in the app data
// folder; then the versions an open update's way back needs are pinned
// again, since the manager of a new process starts without pins.
Result<std::shared_ptr<core_update_runtime::CoreUpdateRuntime>> start_core_updates(
    app::Framework& framework, const app::SharedState& state,
    const modules::ModuleServices& modules, std::weak_ptr<vorlane_host::Host> engine,
    std::weak_ptr<const module_operations::ModuleOperations> operations,
    const StartupHooks& hooks) {
  VORLANE_ASSIGN_OR_RETURN(auto app_data, framework.app_data_folder());
  auto folder = state.find<working_folder::WorkingFolder>();
  VORLANE_ASSIGN_OR_RETURN(
      auto runtime,
      core_update_runtime::CoreUpdateRuntime::create(
          modules.manager, std::move(engine), std::move(operations), modules.capabilities,
          folder->profile_path, app_data / core_update_runtime::kRecoveryFolderName,
          hooks.core_updates.value_or(core_update_runtime::UpdateSettings::of_build())));
  VORLANE_TRY(runtime->restore_open_pins());
  return runtime;
}

// The module-side states: the module services (with the manager when the
// build has trust), the UI host's slot (empty without a manager) and its
// export runner for the exit handler, the module operations service over
// the UI host (empty without one) with the hooks' catalog client settings,
// if any, and the Core update runtime (none without a manager).
Result<void> register_module_states(app::Framework& framework, app::SharedState& state,
                                    std::shared_ptr<modules::ModuleServices> modules,
                                    std::shared_ptr<module_service::ModuleUiService> ui_host,
                                    std::weak_ptr<vorlane_host::Host> engine,
                                    const StartupHooks& hooks) {
  state.put(modules);
  if (hooks.catalog_client) {
    state.put(std::make_shared<module_operation_commands::CatalogClient>(
        module_operation_commands::CatalogClient{*hooks.catalog_client}));
  }
  auto core_updates = std::make_shared<core_update_commands::CoreUpdateState>();
  if (ui_host) {
    auto operations = std::make_shared<module_operations::ModuleOperations>(ui_host);
    VORLANE_ASSIGN_OR_RETURN(
        core_updates->runtime,
        start_core_updates(framework, state, *modules, std::move(engine), operations, hooks));
    state.put(std::shared_ptr<module_operation_commands::ModuleControlState>(
        new module_operation_commands::ModuleControlState{
            service_slot::ServiceSlot<std::shared_ptr<module_operations::ModuleOperations>>(
                std::move(operations))}));
    state.put(ui_host->exports());
    state.put(std::shared_ptr<module_commands::ModuleUiState>(new module_commands::ModuleUiState{
        service_slot::ServiceSlot<std::shared_ptr<module_service::ModuleUiService>>(
            std::move(ui_host))}));
  } else {
    state.put(std::make_shared<module_operation_commands::ModuleControlState>());
    state.put(std::make_shared<module_commands::ModuleUiState>());
  }
  state.put(std::move(core_updates));
  return {};
}

// How the working-folder, link and host-information commands borrow the
// engine and the article reader: through the library service's slot, each
// handle sharing the service's ownership.
std::shared_ptr<commands::LibraryAccess> library_access(
    std::shared_ptr<service::DesktopServiceSlot> slot) {
  auto access = std::make_shared<commands::LibraryAccess>();
  access->engine = [slot]() -> Result<std::shared_ptr<vorlane_host::Host>> {
    VORLANE_ASSIGN_OR_RETURN(auto library,
                             service_slot::require(*slot, service_slot::core_profile_closed));
    return std::shared_ptr<vorlane_host::Host>(library, &library->host());
  };
  access->articles =
      [slot]() -> Result<std::shared_ptr<const vorlane_host::library::LibraryService>> {
    VORLANE_ASSIGN_OR_RETURN(auto library,
                             service_slot::require(*slot, service_slot::core_profile_closed));
    return std::shared_ptr<const vorlane_host::library::LibraryService>(library,
                                                                        &library->articles());
  };
  return access;
}

}  // namespace

Result<vorlane_host::JobEventReceiver> compose_services(
    app::Framework& framework, app::SharedState& state,
    const std::filesystem::path& default_profile, const StartupHooks& hooks, std::ostream& err) {
  VORLANE_ASSIGN_OR_RETURN(auto opened,
                           open_profile(framework, state, default_profile, hooks, err));
  // The work folders that unfinished exports left go before anything could
  // start another export, with or without module services, and before the
  // module references are handed on.
  export_recovery::recover(opened.host->export_journal());
  auto events = opened.host->subscribe();
  VORLANE_ASSIGN_OR_RETURN(auto started, resource_protocol::ResourceServer::start(*opened.host));
  auto library = std::make_shared<service::DesktopService>(opened.host, std::move(started.library));
  VORLANE_ASSIGN_OR_RETURN(
      auto ui_host, start_ui_host(framework, *opened.modules, library, started.server->base()));
  VORLANE_TRY(register_module_states(framework, state, opened.modules, std::move(ui_host),
                                     opened.host, hooks));
  state.put(std::make_shared<ResourceSlot>(
      std::shared_ptr<resource_protocol::ResourceServer>(std::move(started.server))));
  auto library_slot = std::make_shared<service::DesktopServiceSlot>(std::move(library));
  state.put(library_slot);
  state.put(library_access(std::move(library_slot)));
  if (hooks.create_main_window) VORLANE_TRY(hooks.create_main_window());
  // The stored jobs' module versions, known only once the engine is open;
  // finding them verifies the packages of unfinished imports, which the
  // engine itself leaves until after open, so the window comes first.
  // Removal of module versions answers module_recovery_pending until then.
  VORLANE_TRY(modules::hand_over_job_references(*opened.modules, *opened.host));
  return events;
}

void stop_exports(const app::SharedState& state) {
  if (auto jobs = state.find<export_jobs::ExportJobs>()) jobs->shutdown();
}

void run_startup(app::Framework& framework, app::SharedState& state,
                 std::filesystem::path default_profile,
                 std::shared_ptr<const std::atomic<bool>> shutdown, StartupHooks hooks,
                 std::ostream& err) {
  auto events = compose_services(framework, state, default_profile, hooks, err);
  if (!events) {
    report_startup_failure(framework, events.error(), err);
    return;
  }
  pump_job_events(*events, framework, *shutdown);
}

}  // namespace vorlane_desktop::shell
