#pragma once

#include <asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <string>

#include "vorlane_desktop/app/shared_state.hpp"
#include "vorlane_desktop/core_update_runtime/core_update_runtime.hpp"
#include "vorlane_desktop/core_updates/core_release_descriptor.hpp"
#include "vorlane_desktop/runtime/async_runtime.hpp"
#include "vorlane_modules/installer/operation_lock.hpp"

namespace vorlane_desktop::core_update_runtime {

// A prepared update on its way into the installer, taken out of its slot:
// the step it runs under, the update with its pauses, and the candidate's
// verified release with its cached artefact. The prepared update goes
// before the step lock is let go.
struct InstallStart {
  vorlane_modules::installer::OperationGuard step;
  Prepared prepared;
  core_updates::CoreReleaseDescriptor next;
  std::filesystem::path artifact;
};

// The installation of the prepared update `id`: the checks on the
// blocking pool, then the profile closed without holding a thread, then
// the receipt's steps and the updater's install on the blocking pool. On
// success the new build is current and the receipt "awaiting_boot": the
// caller restarts the program. Every failure is the answer; from the
// profile's closing on the slots stay closed.
[[nodiscard]] asio::awaitable<vorlane_model::error::Result<void>> install_prepared(
    app::SharedState& state, runtime::AsyncRuntime& async, std::shared_ptr<CoreUpdateRuntime> core,
    std::string id);

}  // namespace vorlane_desktop::core_update_runtime
