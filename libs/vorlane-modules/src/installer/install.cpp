// The body of every installation: packages into the cache, each version of
// the next set re-verified or staged, new versions probed and moved into
// place, then the one commit that switches the active set.
#include <algorithm>

#include "installer/run_probe.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/fs/free_space.hpp"
#include "vorlane_model/fs/rename.hpp"
#include "vorlane_module_contracts/compatibility/compatibility.hpp"
#include "vorlane_modules/download/admit.hpp"
#include "vorlane_modules/error.hpp"
#include "vorlane_modules/installer/install_steps.hpp"
#include "vorlane_modules/installer/module_manager.hpp"
#include "vorlane_modules/installer/probe_time_limit.hpp"
#include "vorlane_modules/store/sync.hpp"

namespace vorlane_modules::installer {
namespace {

using vorlane_model::error::Result;
using vorlane_module_contracts::manifest::ActivationReceipt;
using vorlane_module_contracts::manifest::CatalogEntry;
using vorlane_module_contracts::manifest::ModuleRef;
using vorlane_module_contracts::manifest::ProbeResult;
using vorlane_module_contracts::manifest::UpdatePlan;
using State = vorlane_module_contracts::manifest::ModuleOperationState;
namespace fs = vorlane_model::fs;
namespace stdfs = std::filesystem;

std::unexpected<vorlane_model::error::AppError> failure(std::string code, std::string message) {
  return std::unexpected(error(std::move(code), std::move(message)));
}

// One running installation: what every step of it reads.
struct Run {
  const ModuleManager& manager;
  std::string_view operation_id;
  const UpdatePlan& plan;
  const std::shared_ptr<ModuleProbe>& probe;
  const vorlane_model::import::CancelToken& cancel;
  const trust::TrustStore& trust;  // the run's own copy

  [[nodiscard]] Result<void> write(State state) const {
    return manager.db()->state(operation_id, state, std::nullopt);
  }
  [[nodiscard]] Result<void> set_status(const ModuleRef& ref, std::string_view status) const {
    return manager.db()->set_status(ref, status);
  }
};

Result<void> check_space(const ModuleManager& manager, const UpdatePlan& plan) {
  VORLANE_ASSIGN_OR_RETURN(ModuleSpaceEstimate estimate, manager.estimate_space(plan));
  VORLANE_ASSIGN_OR_RETURN(std::uint64_t available, fs::free_space(manager.store().root()));
  if (estimate.total_bytes > available) {
    return failure("disk_full", "Недостаточно места для установки модуля");
  }
  return {};
}

Result<void> admit_downloads(const Run& run) {
  const download::Admission admission{std::string(run.operation_id), run.trust,
                                      run.manager.capabilities(),
                                      [&run](const download::RegistryStatement& statement) {
                                        return statement(*run.manager.db());
                                      }};
  const download::DownloadContext context{run.manager.store().downloads(),
                                          run.manager.download_policy()};
  std::uint64_t completed = 0;
  for (const CatalogEntry& entry : run.plan.downloads) {
    VORLANE_TRY(download::fetch_and_admit(entry, context, admission, run.cancel, completed));
  }
  return {};
}

// The registry's entry of `ref`, which must be that very version and may
// run on this Core.
Result<CatalogEntry> stored_entry(const Run& run, const ModuleRef& ref) {
  VORLANE_ASSIGN_OR_RETURN(std::optional<CatalogEntry> entry, run.manager.db()->entry(ref));
  if (!entry) return failure("module_version_unavailable", "Пакет выбранной версии отсутствует");
  if (entry->module_ref != ref) {
    return failure("module_ref_invalid", "Ссылка registry не совпадает с планом");
  }
  using vorlane_module_contracts::compatibility::Compatibility;
  if (auto compatible = Compatibility::check(entry->manifest, run.manager.capabilities());
      !compatible) {
    return std::unexpected(vorlane_model::error::AppError(std::move(compatible).error()));
  }
  return std::move(*entry);
}

bool metadata_readable(const stdfs::path& path) {
  return fs::file_system().stat(path).has_value();
}

// A probe passes when it ran this version and confirmed every capability
// the manifest provides (it may confirm more).
bool confirms(const ProbeResult& result, const package::StagedModule& module) {
  if (result.module_ref != module.module_ref) return false;
  return std::ranges::all_of(module.manifest.provides, [&](const std::string& id) {
    return std::ranges::find(result.capabilities, id) != result.capabilities.end();
  });
}

// Probes a version new to the active set. A probe that fails or confirms
// something else quarantines the version; one past its limit leaves the
// status as it was.
Result<void> probe_version(const Run& run,
                           const std::shared_ptr<const package::StagedModule>& module) {
  VORLANE_TRY(run.write(State::probing));
  VORLANE_ASSIGN_OR_RETURN(
      ProbeAnswer answer,
      run_probe(run.probe, module, run.manager.capabilities(), probe_time_limit()));
  if (!answer) return failure("module_probe_timeout", "Проверка модуля не завершилась вовремя");
  if (*answer && confirms(**answer, *module)) return {};
  VORLANE_TRY(run.set_status(module->module_ref, "quarantined"));
  if (!*answer) return std::unexpected(std::move(*answer).error());
  return failure("module_probe_mismatch", "Проверка не подтвердила выбранный модуль");
}

// Renames a staged folder into `versions/` once it is on disk in full.
Result<void> move_into_place(const Run& run, const package::StagedModule& module) {
  VORLANE_TRY(run.cancel.check());
  VORLANE_ASSIGN_OR_RETURN(stdfs::path target, run.manager.store().version(module.module_ref));
  if (metadata_readable(target))
    return failure("module_version_exists", "Каталог версии уже существует");
  const stdfs::path parent = target.parent_path();
  if (parent.empty()) return failure("module_path_invalid", "Отсутствует каталог версии");
  VORLANE_TRY(fs::create_folders(parent, 0777));
  VORLANE_TRY(store::sync_tree(module.root));
  VORLANE_TRY(fs::rename_exclusive(module.root, target));
  fs::step(kInstallMovedStep);
  return fs::sync_directory(parent);
}

// The staged copy of a version: its installed folder verified again in
// place, or the cached package extracted into this operation's staging.
Result<std::shared_ptr<const package::StagedModule>> stage(const Run& run, const ModuleRef& ref,
                                                           bool installed) {
  const store::Store& store = run.manager.store();
  auto staged = installed
                    ? store.verify_installed(ref, run.trust, run.manager.capabilities())
                    : store.prepare(ref, run.operation_id, run.trust, run.manager.capabilities());
  if (!staged) return std::unexpected(std::move(staged).error());
  return std::make_shared<const package::StagedModule>(std::move(*staged));
}

Result<void> install_version(const Run& run, const ModuleRef& ref) {
  VORLANE_TRY(run.cancel.check());
  VORLANE_ASSIGN_OR_RETURN(CatalogEntry entry, stored_entry(run, ref));
  VORLANE_ASSIGN_OR_RETURN(stdfs::path folder, run.manager.store().version(ref));
  const bool installed = metadata_readable(folder);
  VORLANE_ASSIGN_OR_RETURN(auto module, stage(run, ref, installed));
  // Equal exactly when their JSON values are.
  if (module->manifest != entry.manifest) {
    return failure("module_manifest_changed",
                   "Manifest registry не соответствует подписанному пакету");
  }
  VORLANE_TRY(run.write(State::staged));
  const auto active = run.plan.previous.find(ref.id);
  if (active == run.plan.previous.end() || active->second != ref) {
    VORLANE_TRY(probe_version(run, module));
  }
  if (!installed) VORLANE_TRY(move_into_place(run, *module));
  return run.set_status(ref, "installed");
}

Result<ActivationReceipt> commit(const Run& run) {
  VORLANE_TRY(run.cancel.check());
  VORLANE_TRY(run.write(State::prepared));
  fs::step(kCommitBeforeStep);
  VORLANE_ASSIGN_OR_RETURN(ActivationReceipt receipt,
                           run.manager.db()->commit(run.operation_id, run.plan));
  fs::step(kCommitAfterStep);
  // The next set is active from the commit on, so the answer is the receipt
  // whatever becomes of this last write. A row left at `committed` is the
  // one the next open's recovery finishes (verified, then `ready`);
  // answering a failure here would have the row marked failed over a set
  // that is active, and recovery would never look at it again.
  (void)run.write(State::ready);
  return receipt;
}

}  // namespace

Result<ActivationReceipt> ModuleManager::install(std::string_view operation_id,
                                                 const UpdatePlan& plan,
                                                 const std::shared_ptr<ModuleProbe>& probe,
                                                 const CancelToken& cancel) const {
  const trust::TrustStore trust = trusted()->clone();
  const Run run{*this, operation_id, plan, probe, cancel, trust};
  VORLANE_TRY(check_space(*this, plan));
  VORLANE_TRY(run.write(State::downloading));
  VORLANE_TRY(admit_downloads(run));
  VORLANE_TRY(run.write(State::verified));
  VORLANE_TRY(validate_set(plan.next));
  for (const auto& [id, ref] : plan.next) VORLANE_TRY(install_version(run, ref));
  return commit(run);
}

}  // namespace vorlane_modules::installer
