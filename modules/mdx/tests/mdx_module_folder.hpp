#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "vorlane_module_contracts/manifest/module_manifest.hpp"
#include "vorlane_module_runtime/process/worker_invocation.hpp"
#include "vorlane_modules/package/staged_module.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_mdx_import::testing {

// The module as an installation lays it out: "module.json" (the build's
// manifest with every file listed, size and digest) and "payload/" with the
// worker program at the entrypoint, "probe.json" and the samples.
class MdxModuleFolder {
 public:
  MdxModuleFolder();

  // Replaces one payload file (relative to "payload/") and lists it anew.
  void replace_payload_file(const std::string& relative, const std::string& bytes);

  [[nodiscard]] const std::filesystem::path& root() const { return folder_.path(); }
  [[nodiscard]] const vorlane_module_contracts::manifest::ModuleManifestV1& manifest() const {
    return manifest_;
  }
  [[nodiscard]] vorlane_module_runtime::process::WorkerInvocation invocation() const;
  [[nodiscard]] std::shared_ptr<const vorlane_modules::package::StagedModule> staged() const;

 private:
  void write_manifest();

  vorlane_testing::TestFolder folder_;
  vorlane_module_contracts::manifest::ModuleManifestV1 manifest_;
};

}  // namespace vorlane_mdx_import::testing
