#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_desktop/app/framework.hpp"
#include "vorlane_desktop/core_update_runtime/update_settings.hpp"
#include "vorlane_desktop_platform/assets/asset_table.hpp"
#include "vorlane_http/client_options.hpp"
#include "vorlane_module_contracts/worker/import_executor.hpp"

namespace vorlane_desktop {

// What tells one program over this library from another: the page compiled
// into it and, for the test programs only, the importer its engine uses, a
// framework in front of the desktop layer's (the native file dialog cannot
// be driven through WebDriver) and the client settings of catalog
// refreshes (a loopback catalog host's certificate authority) and the Core
// update settings (a loopback channel, its key and a layout). All empty in
// `vorlane`.
struct ProgramOptions {
  const platform::AssetTable* page = nullptr;
  std::function<std::shared_ptr<const vorlane_module_contracts::import::ImportExecutor>()> importer;
  std::function<std::unique_ptr<app::Framework>(app::Framework& desktop)> framework;
  std::optional<vorlane_http::ClientOptions> catalog_client{};
  std::optional<core_update_runtime::UpdateSettings> core_updates{};
  // Scripts that a test program runs at the start of the shell's document,
  // after the bridge's; the program itself runs none.
  std::vector<std::string> page_scripts{};
};

// Builds the application from the built-in configuration (made on a thread
// with an 8 MiB stack), registers the dispatcher, the setup callback (which
// starts the start-up thread), the exit callback (which sets the shutdown
// flag) and runs the event loop. The process ends with it: the start-up
// thread may still hold the application then, so nothing is torn down
// first. Status 101 when the configuration or the application cannot be
// built ("Не удалось запустить Vorlane" and the error on standard error).
[[noreturn]] void run(const std::vector<std::string>& arguments, const ProgramOptions& options);

// The process entry: the restore mode (`--restore-profile <profile>
// <backup>`) or `run`. Answers the process's exit status.
[[nodiscard]] int main(int argc, char** argv, const ProgramOptions& options);

}  // namespace vorlane_desktop
