#pragma once

#include <optional>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"
#include "vorlane_module_contracts/worker/export_records.hpp"
#include "vorlane_module_runtime/export/export_binding.hpp"
#include "vorlane_module_runtime/export/run_export.hpp"
#include "vorlane_modules/installer/module_manager.hpp"
#include "vorlane_modules/leases/module_lease.hpp"

namespace vorlane_module_runtime::export_ {

// An MDX/MDD export module chosen and leased for one export job. While the
// object lives its lease keeps the version installed. `run` blocks its
// calling thread (the export thread, or a probe's canary thread); it may be
// called from any thread, one run at a time.
class BoundExporter {
 public:
  // Without `pinned`: the active export module (`choose_export_module`).
  // With it (a retry): exactly the pinned version while its module has an
  // active version. Snapshot and lease errors pass through unchanged; no
  // usable module: capability_unavailable "Нужен совместимый модуль
  // экспорта MDX/MDD".
  [[nodiscard]] static vorlane_model::error::Result<BoundExporter> bind(
      const vorlane_modules::installer::ModuleManager& manager,
      const std::optional<ExportBinding>& pinned = std::nullopt);

  [[nodiscard]] const vorlane_module_contracts::manifest::ModuleRef& module_ref() const {
    return lease_.module_ref;
  }
  // The binding to hand back to `bind` for the same version.
  [[nodiscard]] ExportBinding binding() const { return {lease_.module_ref}; }
  [[nodiscard]] const vorlane_modules::leases::ModuleLease& lease() const { return lease_; }
  [[nodiscard]] const std::string& entrypoint() const { return manifest_.entrypoint; }

  // Runs the module into the grant's output folder (which must be an empty
  // directory) with handshake 5 s, heartbeat 30 s and 5 s grace after a
  // cancel, then verifies the pair: `run_export`. Answers the verified
  // result; the two files stay in the output folder for the caller.
  [[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::export_::ExportResultV1> run(
      const vorlane_module_contracts::export_::ExportGrantV1& grant,
      const vorlane_model::import::CancelToken& cancel, bool skip_signature,
      const ProgressCallback& progress) const;

 private:
  BoundExporter(vorlane_modules::leases::ModuleLease lease,
                vorlane_module_contracts::manifest::ModuleManifestV1 manifest)
      : lease_(std::move(lease)), manifest_(std::move(manifest)) {}

  vorlane_modules::leases::ModuleLease lease_;
  // The registry's manifest of the version: its entrypoint, and the files
  // list the signature step compares the entrypoint with.
  vorlane_module_contracts::manifest::ModuleManifestV1 manifest_;
};

}  // namespace vorlane_module_runtime::export_
