#pragma once

#include "vorlane_module_contracts/manifest/import_binding.hpp"
#include "vorlane_module_contracts/worker/import_executor.hpp"

namespace vorlane_host {

// The binding of the built-in DSL importer, which stored jobs without a
// binding of their own run under: "builtin.import.dsl" "0.1.0", contract 1.
[[nodiscard]] vorlane_module_contracts::manifest::ImportBinding legacy_import_binding();

}  // namespace vorlane_host

namespace vorlane_host::import_executor {

// The importer of an engine without worker modules: it offers no filters,
// binds nothing, lists no archive and runs no import. Stateless, so any
// thread may call it.
class UnavailableImportExecutor final : public vorlane_module_contracts::import::ImportExecutor {
 public:
  [[nodiscard]] vorlane_model::error::Result<
      std::vector<vorlane_module_contracts::manifest::SourceFilter>>
  source_filters(std::string_view capability) const override;
  [[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::manifest::ImportBinding>
  select_binding(std::string_view capability) const override;
  [[nodiscard]] vorlane_model::error::Result<void> validate_binding(
      const vorlane_module_contracts::manifest::ImportBinding& binding) const override;
  [[nodiscard]] vorlane_model::error::Result<std::optional<std::vector<std::string>>>
  inspect_archive(const vorlane_module_contracts::manifest::ImportBinding& binding,
                  const vorlane_model::import::SourceSelection& selection,
                  const vorlane_model::import::ImportOptions& options,
                  const vorlane_model::import::CancelToken& cancel) const override;
  [[nodiscard]] vorlane_model::error::Result<vorlane_model::import::ImportSummary> execute(
      const vorlane_module_contracts::manifest::ImportBinding& binding,
      const vorlane_model::import::SourceSelection& selection,
      const vorlane_model::import::ImportOptions& options, vorlane_model::import::ImportSink& sink,
      const vorlane_model::import::CancelToken& cancel) const override;
};

}  // namespace vorlane_host::import_executor
