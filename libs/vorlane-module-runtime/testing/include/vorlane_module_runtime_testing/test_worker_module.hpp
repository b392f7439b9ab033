#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "vorlane_model/json/value.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"
#include "vorlane_module_runtime/process/worker_invocation.hpp"

namespace vorlane_module_runtime_testing {

// The scripted test worker installed as a worker module version in a folder
// of its own: "module.json" listing "bin/worker" (a copy of the test worker
// program, executable, with its size and digest) and the run's
// "scenario.json" beside it. Removed with its folder.
class TestWorkerModule {
 public:
  explicit TestWorkerModule(const vorlane_model::json::Value& scenario);
  ~TestWorkerModule();
  TestWorkerModule(const TestWorkerModule&) = delete;
  TestWorkerModule& operator=(const TestWorkerModule&) = delete;

  // Replaces "scenario.json".
  void set_scenario(const vorlane_model::json::Value& scenario) const;

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }
  [[nodiscard]] const vorlane_module_contracts::manifest::ModuleManifestV1& manifest() const {
    return manifest_;
  }
  // A short-limit invocation of this version: handshake 2 s, heartbeat 2 s,
  // grace 300 ms unless changed.
  [[nodiscard]] vorlane_module_runtime::process::WorkerInvocation invocation() const;

  // The test worker program this module copies.
  [[nodiscard]] static std::filesystem::path program();

 private:
  std::filesystem::path root_;
  vorlane_module_contracts::manifest::ModuleManifestV1 manifest_;
};

}  // namespace vorlane_module_runtime_testing
