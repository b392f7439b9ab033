#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorlane_module_contracts/worker/import_executor.hpp"

namespace vorlane_host::testing {

// The common ground of the stand-in importers of the tests and benchmarks:
// one binding for every capability, always valid, no archive listing. Only
// the run itself (`execute`) is left to each.
class FixedBindingImporter : public vorlane_module_contracts::import::ImportExecutor {
 public:
  explicit FixedBindingImporter(
      vorlane_module_contracts::manifest::ImportBinding binding,
      std::vector<vorlane_module_contracts::manifest::SourceFilter> filters = {})
      : binding_(std::move(binding)), filters_(std::move(filters)) {}

  vorlane_model::error::Result<std::vector<vorlane_module_contracts::manifest::SourceFilter>>
  source_filters(std::string_view) const override {
    return filters_;
  }
  vorlane_model::error::Result<vorlane_module_contracts::manifest::ImportBinding> select_binding(
      std::string_view) const override {
    return binding_;
  }
  vorlane_model::error::Result<void> validate_binding(
      const vorlane_module_contracts::manifest::ImportBinding&) const override {
    return {};
  }
  vorlane_model::error::Result<std::optional<std::vector<std::string>>> inspect_archive(
      const vorlane_module_contracts::manifest::ImportBinding&,
      const vorlane_model::import::SourceSelection&, const vorlane_model::import::ImportOptions&,
      const vorlane_model::import::CancelToken&) const override {
    return std::optional<std::vector<std::string>>();
  }

 private:
  vorlane_module_contracts::manifest::ImportBinding binding_;
  std::vector<vorlane_module_contracts::manifest::SourceFilter> filters_;
};

}  // namespace vorlane_host::testing
