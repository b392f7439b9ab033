#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "vorlane_desktop/core_update_runtime/core_status.hpp"
#include "vorlane_desktop/core_update_runtime/downloaded_artifact.hpp"
#include "vorlane_desktop/core_update_runtime/pending_update.hpp"
#include "vorlane_desktop/core_update_runtime/recovery_receipt.hpp"
#include "vorlane_desktop/core_update_runtime/release_update.hpp"
#include "vorlane_desktop/core_update_runtime/update_reviews.hpp"
#include "vorlane_desktop/core_update_runtime/update_settings.hpp"
#include "vorlane_desktop/core_updates/channel_check.hpp"
#include "vorlane_desktop/core_updates/core_release_descriptor.hpp"
#include "vorlane_host/profile/prepared_profile.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/semver/version.hpp"
#include "vorlane_modules/installer/operation_lock.hpp"
#include "vorlane_modules/registry/registry_records.hpp"
#include "vorlane_updater/install.hpp"
#include "vorlane_updater/layout.hpp"

namespace vorlane_host {
class Host;
}

namespace vorlane_modules::installer {
class ModuleManager;
}

namespace vorlane_desktop::module_operations {
class ModuleOperations;
}

namespace vorlane_desktop::core_update_runtime {

struct InstallStart;

// The name of the recovery folder in the app data folder.
inline constexpr std::string_view kRecoveryFolderName = "core-recovery";

// The one long-lived object of the Core self-update, made once by the
// start-up when the module services exist and kept in CoreUpdateState. It
// owns the recovery folder and its receipt, the two slots that carry an
// update from review to installation, and the lock that lets one update
// step (plan, prepare, install, cancel) run at a time.
//
// Locks: the step lock is taken first and held across a whole step, then
// the module manager's operation lock (the module pause), then the engine's
// paused writes. The slot mutexes are held only for a take, a put or a look,
// never across a wait and never with another lock. `idle`, `jobs`,
// `write_receipt` and `restore_pins` take no lock of their own: they run
// under their caller's step.
class CoreUpdateRuntime {
 public:
  using ModuleManager = vorlane_modules::installer::ModuleManager;
  using CoreCapabilities = vorlane_module_contracts::compatibility::CoreCapabilities;
  template <class T>
  using Result = vorlane_model::error::Result<T>;

  // Creates the recovery folder with its missing parents (0777 before the
  // umask), then removes the temporaries that a download or a write into
  // the folder left when its process ended midway
  // (`remove_leftover_temporaries`; the start-up makes the one runtime of a
  // process). A failure of either is the file-system error and nothing is
  // built.
  [[nodiscard]] static Result<std::shared_ptr<CoreUpdateRuntime>> create(
      std::shared_ptr<const ModuleManager> manager, std::weak_ptr<vorlane_host::Host> engine,
      std::weak_ptr<const module_operations::ModuleOperations> operations,
      CoreCapabilities capabilities, std::filesystem::path profile,
      std::filesystem::path recovery_folder, UpdateSettings settings = UpdateSettings::of_build());

  [[nodiscard]] const CoreCapabilities& capabilities() const { return capabilities_; }
  [[nodiscard]] const std::filesystem::path& profile() const { return profile_; }
  [[nodiscard]] const std::filesystem::path& recovery_folder() const { return recovery_folder_; }
  [[nodiscard]] const ModuleManager& manager() const { return *manager_; }
  [[nodiscard]] std::weak_ptr<vorlane_host::Host> engine() const { return engine_; }
  [[nodiscard]] const UpdateSettings& settings() const { return settings_; }

  // The running Core as its capabilities name it and how it updates itself;
  // configured only with both the channel and the key. It reads no file and
  // takes no lock.
  [[nodiscard]] CoreStatus status() const;

  // ---- the step lock ----
  // Waits until this caller holds the step lock; `cancelled` when the token
  // ends the wait. The guard may be released on any thread.
  [[nodiscard]] Result<vorlane_modules::installer::OperationGuard> begin_step(
      const vorlane_model::import::CancelToken& cancel) const;

  // ---- the checks ----
  // module_operation_active "Дождитесь завершения операции модулей" while
  // the module operations service exists and runs an operation.
  [[nodiscard]] Result<void> idle() const;
  // The engine's unfinished work: the running exports and the stored jobs
  // whose stage comes before `ready`, read 100 at a time; core_profile_closed
  // "Профиль уже закрыт" once the engine is gone.
  [[nodiscard]] Result<std::uint64_t> jobs() const;

  // ---- the release steps (blocking: the pool runs them) ----
  // The newer release the channel offers and the candidate rules accept,
  // within the settings' check deadline (the status panel's check); nothing
  // when the channel has no newer version.
  [[nodiscard]] Result<std::optional<vorlane_module_contracts::semver::Version>> check_online()
      const;
  // The same check without the overall deadline, each request still timed,
  // giving the signed release itself: the online installation's.
  [[nodiscard]] Result<std::optional<core_updates::ChannelRelease>> channel_release() const;
  // The updater for exactly this release: built with the settings' key, the
  // descriptor's endpoint, the request time-out and no redirects, asked once,
  // and its offer cross-checked with the descriptor's `updater`.
  //   core_updater_missing "Нет updater metadata" (before anything else)
  //   validate_url's core_url_invalid
  //   core_updater_unconfigured "Не удалось настроить updater"
  //   core_check_failed "Не удалось проверить Core update endpoint"
  //   core_update_not_found "Endpoint не предлагает этот Core"
  //   core_metadata_mismatch "Ответ updater расходится с подписанным descriptor"
  [[nodiscard]] Result<ReleaseUpdate> updater_for(
      const core_updates::CoreReleaseDescriptor& descriptor) const;
  // GET of the offer's address with the download time-out, streamed into a
  // temporary file of the recovery folder while it is hashed, so that no
  // artefact is ever held in memory; then its size and SHA-256 against
  // `artifact` and its minisign signature, over the hash taken on the way,
  // through the updater. The errors
  // of download_core_file, core_artifact_mismatch, core_signature_invalid,
  // or the file-system error; a failure leaves no file.
  [[nodiscard]] Result<DownloadedArtifact> download_update(
      const ReleaseUpdate& update, const core_updates::CoreArtifact& artifact,
      const vorlane_model::import::CancelToken& cancel) const;
  // The settings' install root, else the layout the running program is in;
  // core_updater_unconfigured "Не удалось настроить updater" outside one.
  [[nodiscard]] Result<vorlane_updater::Layout> layout() const;
  // The updater's install operation: the verified archive at `artifact`
  // unpacked into a new version folder of layout() and made current. Once
  // it is current the answer is success, with the failure of a clean-up
  // after the switch as its `left_behind`.
  [[nodiscard]] Result<vorlane_updater::Installed> install_update(
      const std::filesystem::path& artifact,
      const core_updates::CoreReleaseDescriptor& descriptor) const;
  // The free bytes where an update writes: the smaller of the recovery
  // folder's file system and, when there is a layout, the install root's.
  [[nodiscard]] Result<std::uint64_t> free_space() const;

  // ---- the receipt and the pins ----
  [[nodiscard]] Result<void> write_receipt(const RecoveryReceipt& receipt) const;
  // Hands the module versions a return to the previous build needs (the
  // plan's set and the backup's modules) to the module manager, when the
  // receipt's previous release still passes today's trust. When it no longer
  // does, the pins are emptied and the receipt keeps its state with the
  // error that says so. No receipt: nothing changes.
  [[nodiscard]] Result<void> restore_pins() const;
  // The start-up's call: restore_pins while the receipt is open (a start of
  // the new build not yet confirmed, or an update that never got there), so
  // that the versions the way back needs stay pinned across the restart,
  // the moment they are needed. A final receipt, or none, pins nothing.
  [[nodiscard]] Result<void> restore_open_pins() const;

  // ---- the reviewed route: plan, prepare, install ----
  // Each runs as one step under the step lock and blocks its thread.
  //
  // Planning: both signed descriptors read (the candidate's, then the
  // installed build's), then under the step lock: no module operation and
  // no prepared update (core_update_prepared "Сначала отмените
  // подготовленное обновление"), both verified, the installed descriptor
  // naming this very build (core_build_mismatch), planned against today's
  // modules, jobs and free space (of the recovery folder's and the install
  // root's file systems), the installed artefact beside its descriptor
  // checked and copied into the recovery cache unless a matching copy is
  // there, the candidate's updater configured. The new selection replaces
  // the old; a failure leaves the slot as it was.
  [[nodiscard]] Result<CorePlanReview> select_release(const std::filesystem::path& candidate,
                                                      const std::filesystem::path& installed);
  // Preparing the selection of `token`: the candidate's artefact in the
  // cache (downloaded unless a matching copy is there), the module pause,
  // the plan checked again, the profile backed up and the library's writes
  // paused, RECOVERY.txt and the receipt "prepared" written and the way
  // back pinned. Only then is the update put into the prepared slot; every
  // failure gives back the pauses taken so far.
  [[nodiscard]] Result<PreparedReview> prepare(std::string_view token,
                                               const vorlane_model::import::CancelToken& cancel);
  // The checks of an installation, before the profile closes: the step
  // lock, no module operation, the prepared update of `id` taken out
  // (another id drops it: core_receipt_missing), both releases verified
  // again, the profile backup read, the module set unchanged, both cached
  // artefacts whole and the candidate's signature confirmed by its updater.
  [[nodiscard]] Result<InstallStart> begin_install(std::string_view id);
  // After close_profile: its failure recorded "profile_close_failed";
  // otherwise "installing", the updater's install, then "awaiting_boot" or
  // "install_failed" (core_install_failed). After success the prepared
  // update stays held until the process ends, and the caller restarts.
  [[nodiscard]] Result<void> finish_install(
      InstallStart& start, Result<vorlane_host::profile_upgrade::PreparedProfile> profile);

  // ---- the slots ----
  void put_selection(std::shared_ptr<const Selection> selection);
  [[nodiscard]] std::shared_ptr<const Selection> selection() const;
  [[nodiscard]] std::shared_ptr<const Selection> take_selection();
  void put_prepared(Prepared prepared);
  [[nodiscard]] bool has_prepared() const;
  [[nodiscard]] std::optional<Prepared> take_prepared();

 private:
  CoreUpdateRuntime(std::shared_ptr<const ModuleManager> manager,
                    std::weak_ptr<vorlane_host::Host> engine,
                    std::weak_ptr<const module_operations::ModuleOperations> operations,
                    CoreCapabilities capabilities, std::filesystem::path profile,
                    std::filesystem::path recovery_folder, UpdateSettings settings);

  // Today's plan of the two verified releases against `snapshot`.
  [[nodiscard]] Result<core_updates::CoreUpdatePlan> plan_now(
      const core_updates::CoreReleaseDescriptor& candidate,
      const core_updates::CoreReleaseDescriptor& installed,
      const vorlane_modules::registry::RegistrySnapshot& snapshot) const;
  // Today's registry, when its revision and active set are still the
  // plan's; core_plan_stale with `stale` otherwise.
  [[nodiscard]] Result<vorlane_modules::registry::RegistrySnapshot> unchanged_modules(
      const core_updates::CoreUpdatePlan& plan, const char* stale) const;
  // The prepared update is put away, with its pauses, once its build is
  // installed: nothing may act on it before the restart.
  void keep_installed(Prepared prepared);

  CoreCapabilities capabilities_;
  std::filesystem::path profile_;
  std::filesystem::path recovery_folder_;
  UpdateSettings settings_;
  std::shared_ptr<const ModuleManager> manager_;
  std::weak_ptr<vorlane_host::Host> engine_;
  std::weak_ptr<const module_operations::ModuleOperations> operations_;
  mutable std::mutex selection_mutex_;
  std::shared_ptr<const Selection> selection_;  // guarded by selection_mutex_
  mutable std::mutex prepared_mutex_;
  std::optional<Prepared> prepared_;   // guarded by prepared_mutex_
  std::optional<Prepared> installed_;  // guarded by prepared_mutex_
  vorlane_modules::installer::OperationLock step_lock_;
};

}  // namespace vorlane_desktop::core_update_runtime
