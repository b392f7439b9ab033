#include <memory>
#include <utility>

#include "vorlane_desktop/core_update_runtime/atomic_write.hpp"
#include "vorlane_desktop/core_update_runtime/core_update_runtime.hpp"
#include "vorlane_desktop/core_update_runtime/recovery_note.hpp"
#include "vorlane_desktop/core_update_runtime/release_update.hpp"
#include "vorlane_desktop/core_updates/artifact_check.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_modules/installer/module_manager.hpp"
#include "vorlane_updater/updater.hpp"

namespace vorlane_desktop::core_update_runtime {

namespace {

using core_updates::CoreArtifact;
using core_updates::CoreReleaseDescriptor;
using vorlane_model::error::fail;
using vorlane_model::error::Result;

// A matching cached copy of the candidate needs only its updater's
// signature; any other is downloaded again over it.
Result<void> cache_candidate(const std::filesystem::path& recovery_folder,
                             const CoreUpdateRuntime& runtime, const ReleaseUpdate& update,
                             const CoreArtifact& artifact,
                             const vorlane_model::import::CancelToken& cancel) {
  const auto cached = core_updates::artifact_path(recovery_folder, artifact);
  if (core_updates::cached_artifact(recovery_folder, artifact)) {
    auto signed_by = update.updater->verify(update.offer, cached, artifact.bytes);
    if (!signed_by) return std::unexpected(updater_signature_error(signed_by.error()));
    return {};
  }
  VORLANE_ASSIGN_OR_RETURN(auto downloaded, runtime.download_update(update, artifact, cancel));
  return downloaded.keep_as(cached);
}

// The backup's receipt without its file list: that list grows with the
// profile (some 330 bytes a file, 66 MB for a sound pack of 200,000), and
// the backup's own backup.json keeps it, read under a bound taken from the
// backup folder. Nothing reads it from here; the rest stays for the way
// back (the modules to pin) and for older builds, whose reader wants the
// member present.
vorlane_host::profile_upgrade::ProfileBackupReceipt without_files(
    const vorlane_host::profile_upgrade::ProfileBackupReceipt& receipt) {
  return {receipt.backup_id,    receipt.created_unix_seconds,
          receipt.core_version, receipt.library_schema,
          receipt.user_schema,  {},
          receipt.packages,     receipt.modules};
}

RecoveryReceipt prepared_receipt(const Selection& selection,
                                 const vorlane_host::profile_upgrade::ProfileBackup& backup,
                                 vorlane_module_contracts::wire::NativePathV1 backup_path) {
  return RecoveryReceipt{vorlane_model::id::new_uuid_v4_text(),
                         ReceiptState::prepared,
                         selection.plan,
                         selection.next,
                         selection.previous,
                         std::move(backup_path),
                         without_files(backup.receipt),
                         std::nullopt};
}

Result<void> write_note(const std::filesystem::path& recovery_folder,
                        const CoreReleaseDescriptor& installed,
                        const std::filesystem::path& backup) {
  const RecoveryNote note{installed.version.text(),
                          core_updates::artifact_path(recovery_folder, installed.artifact),
                          installed.artifact.sha256, backup};
  return atomic(recovery_folder / kRecoveryNoteName, recovery_note_text(note));
}

}  // namespace

Result<PreparedReview> CoreUpdateRuntime::prepare(
    std::string_view token, const vorlane_model::import::CancelToken& cancel) {
  VORLANE_ASSIGN_OR_RETURN(auto step, begin_step(vorlane_model::import::CancelToken()));
  VORLANE_TRY(idle());
  if (has_prepared()) return fail("core_update_prepared", "Core уже подготовлен");
  const auto selection = this->selection();
  if (!selection || selection->token != token)
    return fail("core_plan_stale", "План Core больше недоступен");
  VORLANE_ASSIGN_OR_RETURN(const auto next, selection->next.verify(*manager_));
  VORLANE_ASSIGN_OR_RETURN(const auto installed, selection->previous.verify(*manager_));
  if (!core_updates::cached_artifact(recovery_folder_, installed.artifact))
    return fail("core_cache_corrupt", "Recovery cache повреждён");
  VORLANE_TRY(cache_candidate(recovery_folder_, *this, selection->update, next.artifact, cancel));
  // The order of the pauses is fixed: modules, then the library's writes;
  // a failure gives them back in reverse as the guards go.
  VORLANE_ASSIGN_OR_RETURN(auto module_pause, manager_->try_pause_updates());
  VORLANE_TRY(idle());
  VORLANE_ASSIGN_OR_RETURN(
      const auto snapshot,
      unchanged_modules(selection->plan, "После review изменился набор модулей"));
  VORLANE_TRY(plan_now(next, installed, snapshot));
  auto engine = engine_.lock();
  if (!engine) return fail("core_profile_closed", "Профиль уже закрыт");
  VORLANE_ASSIGN_OR_RETURN(const auto backup, engine->quiesce_for_update(capabilities_, {}));
  engine.reset();
  HostPause host_pause(engine_);
  VORLANE_ASSIGN_OR_RETURN(auto backup_path,
                           vorlane_module_contracts::wire::NativePathV1::from_path(backup.folder));
  auto receipt = prepared_receipt(*selection, backup, std::move(backup_path));
  VORLANE_TRY(write_note(recovery_folder_, installed, backup.folder));
  VORLANE_TRY(write_receipt(receipt));
  VORLANE_TRY(restore_pins());
  PreparedReview review{receipt.id, backup.receipt.backup_id, backup.receipt.created_unix_seconds,
                        selection->plan};
  put_prepared(
      Prepared{std::move(host_pause), std::move(module_pause), selection, std::move(receipt)});
  return review;
}

}  // namespace vorlane_desktop::core_update_runtime
