#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"
#include "vorlane_module_contracts/worker/import_executor.hpp"
#include "vorlane_module_runtime/process/worker_invocation.hpp"
#include "vorlane_modules/installer/module_manager.hpp"
#include "vorlane_modules/leases/module_lease.hpp"

namespace vorlane_module_runtime::process {

// The capability a module lists when it can name the dictionaries inside an
// archive and import one of them.
inline constexpr std::string_view kInspectArchiveCapability = "inspect.dsl.archive";

// One leased version ready to run: the lease is held until the run has
// ended, then dropped with the rest.
struct PreparedWorker {
  WorkerInvocation invocation;
  vorlane_module_contracts::manifest::ModuleManifestV1 manifest;
  vorlane_modules::leases::ModuleLease lease;
};

// The library engine's importer when a module manager exists: every
// operation runs through installed worker modules. It keeps no state of its
// own (each call reads a fresh registry snapshot or takes a fresh lease, so
// installs and removals between calls are seen), and every thread may call
// it at once. Speaks worker protocol 1 and import contract 1 only.
class NativeImportExecutor final : public vorlane_module_contracts::import::ImportExecutor {
 public:
  // `skip_os_signature` leaves out the entrypoint's signature step; the
  // start-up always passes false.
  NativeImportExecutor(std::shared_ptr<const vorlane_modules::installer::ModuleManager> manager,
                       bool skip_os_signature);

  // The filters of the module select_binding would bind; its errors pass,
  // and a version gone from the next snapshot fails with
  // module_version_unavailable "Worker недоступен".
  [[nodiscard]] vorlane_model::error::Result<
      std::vector<vorlane_module_contracts::manifest::SourceFilter>>
  source_filters(std::string_view capability) const override;

  // The active worker module of the smallest id whose manifest provides
  // `capability` (bytewise), checked once by a lease taken and dropped at
  // once (its failure passes; no other module is tried). Fails with
  // capability_unavailable "Установите совместимый модуль импорта" when no
  // active worker provides it; snapshot errors pass.
  [[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::manifest::ImportBinding>
  select_binding(std::string_view capability) const override;

  // A stored binding runs when its exact version is still installed and
  // verifies (it need not be active):
  //   legacy_importer_unavailable "Для legacy-задачи нужна точная реализация;
  //     создайте новую задачу",
  //   worker_protocol_incompatible "Несовместимый контракт worker",
  //   then the lease's errors.
  [[nodiscard]] vorlane_model::error::Result<void> validate_binding(
      const vorlane_module_contracts::manifest::ImportBinding& binding) const override;

  // No list, and no process started, for a legacy binding, other contract
  // versions or a module without "inspect.dsl.archive"; otherwise the
  // members the bound worker names, in its order, its scratch folder being
  // the source's own.
  [[nodiscard]] vorlane_model::error::Result<std::optional<std::vector<std::string>>>
  inspect_archive(const vorlane_module_contracts::manifest::ImportBinding& binding,
                  const vorlane_model::import::SourceSelection& selection,
                  const vorlane_model::import::ImportOptions& options,
                  const vorlane_model::import::CancelToken& cancel) const override;

  // One import through the bound worker, the version leased for the whole
  // run:
  //   legacy_importer_unavailable "Точная legacy-реализация недоступна",
  //   worker_protocol_incompatible "Несовместимый контракт импорта",
  //   archive_selection_unavailable "Для выбора словаря обновите модуль
  //     импорта DSL" (a member chosen, the module cannot inspect archives),
  //   then the errors of `worker` and of the run.
  [[nodiscard]] vorlane_model::error::Result<vorlane_model::import::ImportSummary> execute(
      const vorlane_module_contracts::manifest::ImportBinding& binding,
      const vorlane_model::import::SourceSelection& selection,
      const vorlane_model::import::ImportOptions& options, vorlane_model::import::ImportSink& sink,
      const vorlane_model::import::CancelToken& cancel) const override;

  // Leases exactly `module_ref` and plans one run of its entrypoint
  // (handshake 5 s, heartbeat 30 s, grace after cancel 5 s): "module.json"
  // read once within its limit (its digest goes into the plan, so the run
  // does not read it again) and parsed, worker_kind_invalid "Для импорта
  // нужен worker" for another kind, then, unless `skip_signature`, the
  // entrypoint's signature step. Errors pass unchanged; nothing stays leased
  // on failure.
  [[nodiscard]] vorlane_model::error::Result<PreparedWorker> worker(
      bool skip_signature, const vorlane_module_contracts::manifest::ModuleRef& module_ref,
      const vorlane_model::import::CancelToken& cancel) const;

 private:
  std::shared_ptr<const vorlane_modules::installer::ModuleManager> manager_;
  bool skip_os_signature_;
};

}  // namespace vorlane_module_runtime::process
