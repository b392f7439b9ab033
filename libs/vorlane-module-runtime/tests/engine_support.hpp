#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vorlane_host/host/host.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/jobs/import_request.hpp"
#include "vorlane_module_runtime/process/native_import_executor.hpp"
#include "vorlane_module_runtime_testing/worker_module_root.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_module_runtime::testing {

// A profile folder beside a module root whose one active import module is
// the test worker playing `scenario`, and the engine opened on both.
class EngineWithWorker {
 public:
  explicit EngineWithWorker(const vorlane_model::json::Value& scenario)
      : ref_(installed(modules_, scenario)),
        program_(std::filesystem::canonical(modules_.version_folder(ref_) / "payload" / "bin" /
                                            "worker")) {
    std::filesystem::create_directories(profile());
    std::ofstream(source(), std::ios::binary) << "#NAME \"x\"\n";
  }

  [[nodiscard]] std::filesystem::path profile() const { return folder_ / "profile"; }
  [[nodiscard]] std::filesystem::path source() const { return folder_ / "dict.dsl"; }
  [[nodiscard]] vorlane_module_runtime_testing::WorkerModuleRoot& modules() { return modules_; }
  // The program a worker of this module runs as.
  [[nodiscard]] const std::filesystem::path& worker_program() const { return program_; }

  // The engine with the importer the start-up gives it: the module
  // manager's, signature step on.
  [[nodiscard]] vorlane_model::error::Result<vorlane_host::Host> open_host() const {
    return vorlane_host::Host::open_prepared(
        vorlane_host::ProfileHandle{profile(), {}, {}}, true,
        std::make_shared<process::NativeImportExecutor>(modules_.manager(), false));
  }

  // Registers the source and starts its import.
  [[nodiscard]] vorlane_model::error::Result<std::string> start_import(
      vorlane_host::Host& host) const {
    vorlane_model::import::SourceSelection selection;
    selection.main = source();
    VORLANE_ASSIGN_OR_RETURN(auto token, host.register_source(selection));
    vorlane_model::jobs::ImportRequest request;
    request.api_version = 1;
    request.source_selection_id = token;
    return host.start_import(request);
  }

 private:
  // Installs the test worker playing `scenario` as the one active module.
  static vorlane_module_contracts::manifest::ModuleRef installed(
      vorlane_module_runtime_testing::WorkerModuleRoot& modules,
      const vorlane_model::json::Value& scenario) {
    vorlane_module_runtime_testing::WorkerPackage package;
    package.scenario = scenario;
    auto ref = modules.install(package);
    if (!ref || !modules.activate({*ref})) std::abort();
    return *ref;
  }

  vorlane_testing::TestFolder folder_;
  vorlane_module_runtime_testing::WorkerModuleRoot modules_;
  vorlane_module_contracts::manifest::ModuleRef ref_;
  std::filesystem::path program_;
};

// Polls the job until it has finished, for at most `limit`.
inline vorlane_model::jobs::JobSnapshot wait_finished(
    vorlane_host::Host& host, const std::string& job_id,
    std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto snapshot = host.job(job_id);
    if (snapshot && !vorlane_model::jobs::is_unfinished(snapshot->stage)) return *snapshot;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "job " << job_id << " did not finish";
  return host.job(job_id).value_or(vorlane_model::jobs::JobSnapshot{});
}

// The processes now running `program` (zombies have no program left).
inline std::vector<int> processes_running(const std::filesystem::path& program) {
  std::vector<int> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const auto name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code unreadable;
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", unreadable);
    if (!unreadable && exe == program) found.push_back(std::stoi(name));
  }
  return found;
}

}  // namespace vorlane_module_runtime::testing
