#include "vorlane_desktop/shell/run.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <thread>

#include "vorlane_desktop/dispatch/body_table.hpp"
#include "vorlane_desktop/dispatch/dispatcher.hpp"
#include "vorlane_desktop/runtime/async_runtime.hpp"
#include "vorlane_desktop/shell/configuration.hpp"
#include "vorlane_desktop/shell/large_stack_thread.hpp"
#include "vorlane_desktop/shell/relaunch_program.hpp"
#include "vorlane_desktop/shell/restore_mode.hpp"
#include "vorlane_desktop/shell/startup_sequence.hpp"
#include "vorlane_desktop_platform/app/application.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_desktop {

namespace {

using vorlane_model::error::Result;
using Shutdown = std::shared_ptr<std::atomic<bool>>;

[[noreturn]] void end_process(int status) {
  // The start-up thread runs detached and may still use the application,
  // so the process ends here without tearing anything down: what the engine
  // wrote is committed, a job still running is the next start's recovery,
  // and the profile's locks go with the process.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

// The callbacks are registered before the application exists, but the
// dispatcher and the start-up need the application's state and framework:
// both are set right after the application is built, before the loop runs.
struct Wiring {
  app::Framework* framework = nullptr;
  std::unique_ptr<app::Framework> own_framework;  // the program's, when it brings one
  std::unique_ptr<dispatch::Dispatcher> dispatcher;
};

std::function<Result<void>(platform::Application&)> setup_callback(std::shared_ptr<Wiring> wiring,
                                                                   Shutdown shutdown,
                                                                   shell::StartupHooks hooks,
                                                                   platform::WindowSpec window) {
  return [wiring = std::move(wiring), shutdown = std::move(shutdown), hooks = std::move(hooks),
          window = std::move(window)](platform::Application& application) mutable -> Result<void> {
    VORLANE_ASSIGN_OR_RETURN(auto app_data, wiring->framework->app_data_folder());
    auto default_profile = app_data / "profile";
    hooks.create_main_window = [&application, window] { return application.create_window(window); };
    try {
      std::thread(shell::run_startup, std::ref(*wiring->framework), std::ref(application.state()),
                  std::move(default_profile), shutdown, hooks, std::ref(std::cerr))
          .detach();
    } catch (const std::system_error& failure) {
      std::cerr << "Не удалось запустить поток запуска: " << failure.what() << '\n';
      end_process(shell::kExitUnusable);
    }
    return {};
  };
}

void on_run_event(platform::Application& application, const Shutdown& shutdown,
                  platform::RunEvent event) {
  if (event != platform::RunEvent::exit) return;
  // A running export ends "cancelled" and its thread is joined; the pump
  // sees the flag within one wait.
  shell::stop_exports(application.state());
  shutdown->store(true, std::memory_order_relaxed);
}

shell::Configuration configuration_or_end() {
  std::optional<shell::Configuration> configuration;
  auto built = shell::run_on_own_stack(shell::kConfigurationStackBytes,
                                       [&] { configuration = shell::built_in_configuration(); });
  if (!built || !configuration) {
    std::cerr << "Не удалось собрать конфигурацию Vorlane: "
              << (built ? std::string("нет конфигурации") : built.error().text()) << '\n';
    end_process(shell::kExitUnusable);
  }
  return std::move(*configuration);
}

platform::ApplicationSpec application_spec(const std::vector<std::string>& arguments,
                                           const ProgramOptions& options,
                                           const shell::Configuration& configuration,
                                           const std::shared_ptr<Wiring>& wiring,
                                           const Shutdown& shutdown) {
  shell::StartupHooks hooks;
  hooks.importer = options.importer;
  hooks.catalog_client = options.catalog_client;
  hooks.core_updates = options.core_updates;
  platform::ApplicationSpec spec;
  spec.arguments = arguments;
  spec.name = configuration.product_name;
  spec.version = configuration.version;
  spec.assets = options.page;
  spec.served_policy = configuration.served_policy;
  spec.permitted = configuration.permitted;
  spec.commands = [wiring](dispatch::Invocation invocation) {
    return wiring->dispatcher->handle(std::move(invocation));
  };
  platform::WindowSpec window = configuration.main_window;
  window.init_scripts.insert(window.init_scripts.end(), options.page_scripts.begin(),
                             options.page_scripts.end());
  spec.setup = setup_callback(wiring, shutdown, std::move(hooks), std::move(window));
  spec.on_run_event = [shutdown](platform::Application& application, platform::RunEvent event) {
    on_run_event(application, shutdown, event);
  };
  return spec;
}

}  // namespace

void run(const std::vector<std::string>& arguments, const ProgramOptions& options) {
  const auto configuration = configuration_or_end();
  auto shutdown = std::make_shared<std::atomic<bool>>(false);
  auto wiring = std::make_shared<Wiring>();
  auto application = platform::Application::create(
      application_spec(arguments, options, configuration, wiring, shutdown));
  if (!application) {
    std::cerr << "Не удалось запустить Vorlane: " << application.error().text() << '\n';
    end_process(shell::kExitUnusable);
  }
  platform::Application& app = **application;
  wiring->framework = &app;
  if (options.framework) {
    wiring->own_framework = options.framework(app);
    wiring->framework = wiring->own_framework.get();
  }
  // Read by every task the dispatcher starts, so kept for the whole
  // process, like the runtime: this frame is never left.
  static const dispatch::BodyTable bodies = shell::command_bodies();
  runtime::AsyncRuntime runtime;
  wiring->dispatcher = std::make_unique<dispatch::Dispatcher>(
      bodies, dispatch::CommandContext{app.state(), *wiring->framework, runtime});
  const int status = app.run();
  // After a move of the working folder or a Core installation: the program
  // again, which opens the profile at its new place or runs the new build.
  // The profile's locks are descriptors closed on exec, so the new run can
  // take them.
  if (app.restart_requested()) {
    auto relaunched = shell::relaunch_program(arguments);
    std::cerr << "Не удалось перезапустить Vorlane: " << relaunched.error().text() << '\n';
  }
  end_process(status);
}

}  // namespace vorlane_desktop
