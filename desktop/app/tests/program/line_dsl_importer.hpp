#pragma once

#include "vorlane_module_contracts/worker/import_executor.hpp"

namespace vorlane_desktop::testing {

// The test program's importer, standing in for the worker modules that
// import DSL in a full installation, so the end-to-end tests can drive an
// import from the page. It reads the plainest DSL: "#" header lines, a
// headword on an unindented line, its article on the indented lines below
// (tags in square brackets dropped). Files over 1 MiB are refused.
class LineDslImporter final : public vorlane_module_contracts::import::ImportExecutor {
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

}  // namespace vorlane_desktop::testing
