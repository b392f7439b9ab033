#include "vorlane_mdx_import/import_context.hpp"

namespace vorlane_mdx_import {

vorlane_model::error::Result<void> ImportContext::warn(std::string_view code,
                                                       std::string_view message,
                                                       std::optional<std::uint64_t> line) {
  if (++warnings_ > kMaxDiagnostics) return {};
  vorlane_model::import::ImportDiagnostic diagnostic{std::string(code), std::string(message),
                                                     source_name_, line};
  return output_.add(
      {vorlane_module_contracts::import::ImportRecordV1::Diagnostic{std::move(diagnostic)}});
}

}  // namespace vorlane_mdx_import
