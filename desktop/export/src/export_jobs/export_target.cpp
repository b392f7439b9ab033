/*
 * Chooses between DSL output, which needs no exporter, and an exporter module, and turns that
 * choice into a binding from which it can be made again. Whether exporter_ is set tells the two
 * apart, so the file name and the binding both follow from it.
 */
#include "vorlane_desktop/export_jobs/export_target.hpp"

#include "vorlane_model/error/try.hpp"

namespace vorlane_desktop::export_jobs {

using vorlane_model::error::Result;

Result<ExportTarget> ExportTarget::bind(ExportFormat format, const ExporterBinder& binder) {
  if (format == ExportFormat::dsl) return dsl();
  // std::nullopt names no module; rebind passes the recorded one instead.
  VORLANE_ASSIGN_OR_RETURN(auto exporter, binder(std::nullopt));
  return module(std::move(exporter));
}

Result<ExportTarget> ExportTarget::rebind(const ExportTargetBinding& binding,
                                          const ExporterBinder& binder) {
  if (!binding.module) return dsl();
  VORLANE_ASSIGN_OR_RETURN(auto exporter, binder(binding.module));
  return module(std::move(exporter));
}

std::string_view ExportTarget::file_name() const {
  return exporter_ ? "dictionary.mdx" : "dictionary.dsl";
}

ExportTargetBinding ExportTarget::binding() const {
  // An empty binding makes rebind return dsl() without calling the binder.
  if (!exporter_) return {};
  return ExportTargetBinding{exporter_->module_ref()};
}

}  // namespace vorlane_desktop::export_jobs
