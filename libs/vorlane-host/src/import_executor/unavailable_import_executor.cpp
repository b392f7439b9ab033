/*
 * Answers import requests without running any importer: questions about filters and archives
 * succeed with nothing to show, while choosing, validating or executing a binding fails with an
 * error code. It also supplies the legacy binding for jobs that were stored without one.
 */
#include "vorlane_host/import_executor/unavailable_import_executor.hpp"

namespace vorlane_host {

// build_package falls back on this when a job's record has no import_binding.
vorlane_module_contracts::manifest::ImportBinding legacy_import_binding() {
  return vorlane_module_contracts::manifest::ImportBinding::legacy_dsl();
}

}  // namespace vorlane_host

namespace vorlane_host::import_executor {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
namespace manifest = vorlane_module_contracts::manifest;

Result<std::vector<manifest::SourceFilter>> UnavailableImportExecutor::source_filters(
    std::string_view) const {
  return std::vector<manifest::SourceFilter>{};
}

Result<manifest::ImportBinding> UnavailableImportExecutor::select_binding(std::string_view) const {
  return fail("capability_unavailable", "Установите совместимый модуль импорта");
}

Result<void> UnavailableImportExecutor::validate_binding(const manifest::ImportBinding&) const {
  return fail("module_version_unavailable", "Закреплённая версия импортёра недоступна");
}

Result<std::optional<std::vector<std::string>>> UnavailableImportExecutor::inspect_archive(
    const manifest::ImportBinding&, const vorlane_model::import::SourceSelection&,
    const vorlane_model::import::ImportOptions&, const vorlane_model::import::CancelToken&) const {
  // A success that holds no list, which a caller can tell apart from both an error and an archive
  // listed as empty.
  return std::optional<std::vector<std::string>>();
}

Result<vorlane_model::import::ImportSummary> UnavailableImportExecutor::execute(
    const manifest::ImportBinding& binding, const vorlane_model::import::SourceSelection&,
    const vorlane_model::import::ImportOptions&, vorlane_model::import::ImportSink&,
    const vorlane_model::import::CancelToken&) const {
  // A legacy binding gets its own error, which asks for a new job with a chosen module; any other
  // binding is reported as an unavailable version.
  if (std::holds_alternative<manifest::ImportBinding::LegacyBuiltin>(binding.variant))
    return fail("legacy_importer_unavailable",
                "Для legacy-задачи нужна точная реализация 0.1.0; создайте новую задачу с "
                "выбранным модулем");
  return fail("module_version_unavailable", "Закреплённый worker недоступен");
}

}  // namespace vorlane_host::import_executor
