#include "vorlane_mdx_import/import_context.hpp"

namespace vorlane_mdx_import {

namespace {

using vorlane_model::import::ImportDiagnostic;
using vorlane_module_contracts::import::ImportRecordV1;

}  // namespace

vorlane_model::error::Result<void> ImportContext::warn(std::string_view code,
                                                       std::string_view message,
                                                       std::optional<std::uint64_t> line) {
  if (++warnings_ > kMaxDiagnostics) return {};
  ImportDiagnostic diagnostic{std::string(code), std::string(message), source_name_, line};
  return output_.add({ImportRecordV1::Diagnostic{std::move(diagnostic)}});
}

vorlane_model::error::Result<void> ImportContext::report_unshown_style_sources() {
  if (unshown_style_sources_ == 0) return {};
  ++warnings_;
  ImportDiagnostic diagnostic{
      "mdx_style_sources_dropped",
      "Шрифты и картинки стилей словаря не показываются: " + std::to_string(unshown_style_sources_),
      source_name_, std::nullopt};
  return output_.add({ImportRecordV1::Diagnostic{std::move(diagnostic)}});
}

}  // namespace vorlane_mdx_import
