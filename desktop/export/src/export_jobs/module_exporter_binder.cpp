/*
 * Builds an ExporterBinder on top of the module runtime. Each call asks BoundExporter::bind for a
 * module, pinned or not, and wraps the result in an adapter that forwards to it. A failed bind
 * goes back to the caller as the error, with no adapter built.
 */
#include "vorlane_desktop/export_jobs/module_exporter_binder.hpp"

#include <utility>

#include "vorlane_model/error/try.hpp"
#include "vorlane_module_runtime/export/bound_exporter.hpp"

namespace vorlane_desktop::export_jobs {

namespace {

using vorlane_model::error::Result;
using vorlane_module_runtime::export_::BoundExporter;

// The runtime's bound exporter behind the runner's interface; its lease
// lasts as long as this object.
class RuntimeExporter final : public ModuleExporter {
 public:
  explicit RuntimeExporter(BoundExporter bound) : bound_(std::move(bound)) {}

  [[nodiscard]] const vorlane_module_contracts::manifest::ModuleRef& module_ref() const override {
    return bound_.module_ref();
  }
  [[nodiscard]] Result<vorlane_module_contracts::export_::ExportResultV1> run(
      const vorlane_module_contracts::export_::ExportGrantV1& grant,
      const vorlane_model::import::CancelToken& cancel, bool skip_signature,
      const ProgressCallback& progress) override {
    return bound_.run(grant, cancel, skip_signature, progress);
  }

 private:
  BoundExporter bound_;
};

}  // namespace

ExporterBinder module_exporter_binder(
    std::shared_ptr<const vorlane_modules::installer::ModuleManager> manager) {
  // The closure owns a share of the manager, so the binder may outlive the caller's pointer. The
  // manager must not be null, since each call dereferences it.
  return [manager = std::move(manager)](
             const std::optional<vorlane_module_contracts::manifest::ModuleRef>& pinned)
             -> Result<std::unique_ptr<ModuleExporter>> {
    std::optional<vorlane_module_runtime::export_::ExportBinding> binding;
    // Without a pin the binding stays empty; ExportTarget::rebind supplies one so that the
    // recorded module is asked for.
    if (pinned) binding = vorlane_module_runtime::export_::ExportBinding{*pinned};
    VORLANE_ASSIGN_OR_RETURN(auto bound, BoundExporter::bind(*manager, binding));
    return std::unique_ptr<ModuleExporter>(std::make_unique<RuntimeExporter>(std::move(bound)));
  };
}

}  // namespace vorlane_desktop::export_jobs
