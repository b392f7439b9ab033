#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "vorlane_desktop/dsl_export/dsl_writer.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"
#include "vorlane_module_contracts/worker/export_records.hpp"

namespace vorlane_desktop::export_jobs {

// Receives the percentage of the writing stage done, 0 to 100.
using ProgressCallback = dsl_export::ProgressCallback;

// An MDX/MDD export module chosen and leased for one job: what the export
// needs of the worker runtime's bound exporter. Its run writes the pair
// into the grant's empty output folder and verifies it before answering;
// its lease keeps the module version installed while the object lives.
class ModuleExporter {
 public:
  ModuleExporter() = default;
  ModuleExporter(const ModuleExporter&) = delete;
  ModuleExporter& operator=(const ModuleExporter&) = delete;
  virtual ~ModuleExporter() = default;

  // The exact version bound, which a retry binds again.
  [[nodiscard]] virtual const vorlane_module_contracts::manifest::ModuleRef& module_ref() const = 0;
  // Runs the module and verifies the pair it wrote. Blocks the export
  // thread; cancellation only through `cancel`.
  [[nodiscard]] virtual vorlane_model::error::Result<
      vorlane_module_contracts::export_::ExportResultV1>
  run(const vorlane_module_contracts::export_::ExportGrantV1& grant,
      const vorlane_model::import::CancelToken& cancel, bool skip_signature,
      const ProgressCallback& progress) = 0;
};

// Binds the active export module (no pin) or exactly the pinned version (a
// retry); capability_unavailable when there is none.
using ExporterBinder = std::function<vorlane_model::error::Result<std::unique_ptr<ModuleExporter>>(
    const std::optional<vorlane_module_contracts::manifest::ModuleRef>& pinned)>;

}  // namespace vorlane_desktop::export_jobs
