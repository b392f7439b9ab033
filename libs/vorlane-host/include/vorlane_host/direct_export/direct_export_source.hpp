#pragma once

#include <memory>
#include <optional>

#include "vorlane_host/host/registered_source.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_model/import/import_options.hpp"
#include "vorlane_model/import/source_selection.hpp"
#include "vorlane_module_contracts/manifest/import_binding.hpp"
#include "vorlane_module_contracts/worker/import_executor.hpp"
#include "vorlane_storage/package/prepared_package.hpp"

namespace vorlane_host::direct_export {

// The throw-away import behind a direct export: the registered sources are
// imported into a package that lives only as long as this object, inside a
// private workspace of the profile's `staging`. One export thread owns it;
// dropping it removes the package and both workspaces.
class DirectExportSource {
 public:
  DirectExportSource(
      vorlane_model::import::SourceSelection selection,
      std::optional<Workspace> registration_workspace, Workspace workspace,
      vorlane_module_contracts::manifest::ImportBinding binding,
      vorlane_model::import::ImportOptions options,
      std::shared_ptr<const vorlane_module_contracts::import::ImportExecutor> executor);
  DirectExportSource(DirectExportSource&&) noexcept = default;
  DirectExportSource& operator=(DirectExportSource&&) = delete;

  // The temporary package, imported at the first successful call; later
  // calls reopen it, compare its manifest (dictionary_mismatch "Временный
  // пакет изменился") and verify it again.
  [[nodiscard]] vorlane_model::error::Result<const vorlane_storage::package::PreparedPackage*>
  prepare(const vorlane_model::import::CancelToken& cancel);

  // Whether the temporary package has been built (and is kept).
  [[nodiscard]] bool prepared() const { return prepared_.has_value(); }

  [[nodiscard]] const std::filesystem::path& workspace() const { return workspace_.path(); }

 private:
  struct Prepared {
    Workspace folder;
    vorlane_storage::package::PreparedPackage package;
  };
  vorlane_model::error::Result<void> import_once(const vorlane_model::import::CancelToken& cancel);

  vorlane_model::import::SourceSelection selection_;
  vorlane_module_contracts::manifest::ImportBinding binding_;
  vorlane_model::import::ImportOptions options_;
  std::shared_ptr<const vorlane_module_contracts::import::ImportExecutor> executor_;
  // The package's folder lies inside `workspace_`; members are destroyed in
  // reverse order, so the package goes first.
  std::optional<Workspace> registration_workspace_;
  Workspace workspace_;
  std::optional<Prepared> prepared_;
};

}  // namespace vorlane_host::direct_export
