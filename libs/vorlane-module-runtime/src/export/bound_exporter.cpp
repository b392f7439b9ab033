/*
 * Chooses an export module from one snapshot of the manager, acquires it, and keeps the lease and
 * manifest for later runs. `bind` has to succeed first, because `run` builds its worker invocation
 * from what was stored there.
 */
#include "vorlane_module_runtime/export/bound_exporter.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_module_runtime/export/choose_export_module.hpp"

namespace vorlane_module_runtime::export_ {

using vorlane_model::error::fail;
using vorlane_model::error::Result;

Result<BoundExporter> BoundExporter::bind(const vorlane_modules::installer::ModuleManager& manager,
                                          const std::optional<ExportBinding>& pinned) {
  VORLANE_ASSIGN_OR_RETURN(const auto snapshot, manager.snapshot());
  auto chosen = choose_export_module(snapshot, pinned);
  if (!chosen) {
    return fail("capability_unavailable", "Нужен совместимый модуль экспорта MDX/MDD");
  }
  // The choice was made on a snapshot, so acquiring can still fail; that error is passed on as it
  // is, not as capability_unavailable.
  VORLANE_ASSIGN_OR_RETURN(auto lease, manager.acquire(chosen->module_ref));
  return BoundExporter(std::move(lease), std::move(chosen->manifest));
}

Result<vorlane_module_contracts::export_::ExportResultV1> BoundExporter::run(
    const vorlane_module_contracts::export_::ExportGrantV1& grant,
    const vorlane_model::import::CancelToken& cancel, bool skip_signature,
    const ProgressCallback& progress) const {
  // The lease and the manifest come from the same chosen entry, so root and entrypoint belong to
  // one module version.
  const process::WorkerInvocation invocation{
      .module_ref = lease_.module_ref, .root = lease_.root, .entrypoint = manifest_.entrypoint};
  return run_export(invocation, manifest_, grant, cancel, skip_signature, progress);
}

}  // namespace vorlane_module_runtime::export_
