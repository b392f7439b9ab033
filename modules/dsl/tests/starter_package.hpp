#pragma once

#include <filesystem>
#include <memory>

#include "vorlane_module_runtime/process/worker_invocation.hpp"
#include "vorlane_modules_testing/starter_package.hpp"

namespace vorlane_dsl::testing {

// The build's own "dsl.vlmod", verified under the trust the program carries
// and extracted into `staging` as an installation stages it.
inline std::shared_ptr<const vorlane_modules::package::StagedModule> staged_starter(
    const std::filesystem::path& staging) {
  return vorlane_modules_testing::staged_package(VORLANE_DSL_PACKAGE, staging);
}

inline vorlane_module_runtime::process::WorkerInvocation invocation_of(
    const vorlane_modules::package::StagedModule& module) {
  using namespace std::chrono_literals;
  return {module.module_ref, module.root, module.manifest.entrypoint, 5000ms, 30000ms, 500ms};
}

}  // namespace vorlane_dsl::testing
