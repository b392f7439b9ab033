#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_model/json/value.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"
#include "vorlane_module_runtime/process/worker_invocation.hpp"
#include "vorlane_modules/package/staged_module.hpp"

namespace vorlane_module_runtime_testing {

// A further file of the test module version.
struct TestModuleFile {
  std::string path;  // relative to the version folder
  std::string bytes;
  bool executable = false;
};

// What a test module version declares besides its worker program.
struct TestModuleOptions {
  std::vector<std::string> provides{"import.dsl"};
  std::optional<std::uint32_t> export_contract;
  // Written into the folder and listed in "module.json" with their size and
  // SHA-256.
  std::vector<TestModuleFile> files;
};

// The scripted test worker installed as a worker module version in a folder
// of its own: "module.json" listing "bin/worker" (a copy of the test worker
// program, executable, with its size and digest) and the run's
// "scenario.json" beside it. Removed with its folder.
class TestWorkerModule {
 public:
  explicit TestWorkerModule(const vorlane_model::json::Value& scenario)
      : TestWorkerModule(TestModuleOptions{}, scenario) {}
  // Options first, so that a braced scenario never reads as options.
  TestWorkerModule(const TestModuleOptions& options, const vorlane_model::json::Value& scenario);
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

  // The version as an installation stages it, for a probe.
  [[nodiscard]] std::shared_ptr<const vorlane_modules::package::StagedModule> staged() const;

  // The test worker program this module copies.
  [[nodiscard]] static std::filesystem::path program();

 private:
  std::filesystem::path root_;
  vorlane_module_contracts::manifest::ModuleManifestV1 manifest_;
};

}  // namespace vorlane_module_runtime_testing
