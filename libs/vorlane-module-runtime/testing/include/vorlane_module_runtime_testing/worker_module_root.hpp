#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/value.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"
#include "vorlane_module_contracts/manifest/source_filter.hpp"
#include "vorlane_modules/installer/module_manager.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_module_runtime_testing {

// One build of the scripted test worker as a signed module package: the
// program at "payload/bin/worker" (the entrypoint, executable) and its
// scenario at "payload/scenario.json", both listed in the manifest, so an
// installed copy verifies. `ui` makes a UI module of the same id instead;
// with `export_contract` a worker requires that export contract instead of
// the import contract.
struct WorkerPackage {
  std::string module_id = "org.vorlane.testworker";
  std::string version = "1.0.0";
  vorlane_model::json::Value scenario = {{"name", "import"}};
  std::vector<std::string> provides = {"import.dsl"};
  std::vector<vorlane_module_contracts::manifest::SourceFilter> source_filters = {};
  std::optional<std::uint32_t> export_contract = std::nullopt;
  bool ui = false;
  // The manifest's permission list (a UI module's host API rights).
  std::vector<std::string> permissions = {};
  // The modules this one needs active beside it: module id -> requirement.
  std::map<std::string, std::string> dependencies = {};
};

// A module root in a fresh folder under the test release key's trust, its
// module manager open, and the ways tests fill it: versions cached or
// installed the way an installation leaves them, and active sets committed.
// Removed with its folder.
class WorkerModuleRoot {
 public:
  WorkerModuleRoot();
  ~WorkerModuleRoot();
  WorkerModuleRoot(const WorkerModuleRoot&) = delete;
  WorkerModuleRoot& operator=(const WorkerModuleRoot&) = delete;

  [[nodiscard]] const std::shared_ptr<vorlane_modules::installer::ModuleManager>& manager() const {
    return manager_;
  }
  [[nodiscard]] std::filesystem::path root() const { return folder_ / "modules"; }
  [[nodiscard]] const std::filesystem::path& folder() const { return folder_.path(); }

  // Drops the manager (and its lock on the root), and opens it again.
  void close();
  [[nodiscard]] vorlane_model::error::Result<void> reopen();

  // Writes the signed package file to `path`, replacing what is there,
  // without admitting it.
  [[nodiscard]] static vorlane_model::error::Result<void> write(const WorkerPackage& package,
                                                                const std::filesystem::path& path);
  // Writes the package and admits it into the cache, not installed.
  [[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::manifest::ModuleRef> cache(
      const WorkerPackage& package);
  // Caches the package, extracts it into its version folder and marks it
  // installed (not active).
  [[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::manifest::ModuleRef> install(
      const WorkerPackage& package);
  // Commits `refs` as the whole active set.
  [[nodiscard]] vorlane_model::error::Result<void> activate(
      const std::vector<vorlane_module_contracts::manifest::ModuleRef>& refs);

  // The version folder of an installed `ref`.
  [[nodiscard]] std::filesystem::path version_folder(
      const vorlane_module_contracts::manifest::ModuleRef& ref) const;

 private:
  vorlane_testing::TestFolder folder_;  // first: removed after the manager closed
  std::shared_ptr<vorlane_modules::installer::ModuleManager> manager_;
  int packages_ = 0;
};

}  // namespace vorlane_module_runtime_testing
