#include "vorlane_desktop/core_update_runtime/install_prepared.hpp"

#include <memory>
#include <utility>

#include "vorlane_desktop/core_update_runtime/close_profile.hpp"
#include "vorlane_desktop/core_update_runtime/release_update.hpp"
#include "vorlane_desktop/core_updates/artifact_check.hpp"
#include "vorlane_host/profile/backup_verification.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_modules/installer/module_manager.hpp"
#include "vorlane_updater/updater.hpp"

namespace vorlane_desktop::core_update_runtime {

namespace {

using vorlane_model::error::fail;
using vorlane_model::error::Result;

constexpr const char* kInstallFailedNote =
    "Установка не завершилась. Восстановите предыдущий Core по RECOVERY.txt.";
// The new build is current; what a clean-up after the switch could not do
// is done by the next installation.
constexpr const char* kLeftBehindNote =
    "Core установлен, но уборка после установки не завершилась: ";

Result<void> check_cached(const std::filesystem::path& recovery_folder,
                          const core_updates::CoreArtifact& artifact) {
  return core_updates::check_artifact_file(core_updates::artifact_path(recovery_folder, artifact),
                                           artifact);
}

}  // namespace

Result<InstallStart> CoreUpdateRuntime::begin_install(std::string_view id) {
  VORLANE_ASSIGN_OR_RETURN(auto step, begin_step(vorlane_model::import::CancelToken()));
  VORLANE_TRY(idle());
  auto prepared = take_prepared();
  if (!prepared || prepared->receipt.id != id)
    return fail("core_receipt_missing", "Подготовленное обновление Core недоступно");
  const RecoveryReceipt& receipt = prepared->receipt;
  VORLANE_ASSIGN_OR_RETURN(auto next, receipt.next.verify(*manager_));
  VORLANE_ASSIGN_OR_RETURN(const auto previous, receipt.previous.verify(*manager_));
  VORLANE_ASSIGN_OR_RETURN(const auto backup, receipt.backup.to_path());
  VORLANE_TRY(vorlane_host::profile_upgrade::read_profile_backup(backup));
  VORLANE_TRY(unchanged_modules(receipt.plan, "Набор модулей изменился"));
  VORLANE_TRY(check_cached(recovery_folder_, next.artifact));
  VORLANE_TRY(check_cached(recovery_folder_, previous.artifact));
  auto artifact = core_updates::artifact_path(recovery_folder_, next.artifact);
  const ReleaseUpdate& update = prepared->selection->update;
  auto signed_by = update.updater->verify(update.offer, artifact, next.artifact.bytes);
  if (!signed_by) return std::unexpected(updater_signature_error(signed_by.error()));
  return InstallStart{std::move(step), std::move(*prepared), std::move(next), std::move(artifact)};
}

Result<void> CoreUpdateRuntime::finish_install(
    InstallStart& start, Result<vorlane_host::profile_upgrade::PreparedProfile> profile) {
  RecoveryReceipt& receipt = start.prepared.receipt;
  if (!profile) {
    receipt.state = ReceiptState::profile_close_failed;
    receipt.error = profile.error().message;
    VORLANE_TRY(write_receipt(receipt));
    return std::unexpected(std::move(profile).error());
  }
  receipt.state = ReceiptState::installing;
  VORLANE_TRY(write_receipt(receipt));
  auto installed = install_update(start.artifact, start.next);
  if (!installed) {
    receipt.state = ReceiptState::install_failed;
    receipt.error = kInstallFailedNote;
    VORLANE_TRY(write_receipt(receipt));
    return fail("core_install_failed",
                "Не удалось установить Core. Используйте сохранённую копию и RECOVERY.txt.");
  }
  // A clean-up that failed after the switch is only noted: `current` names
  // the new build, so the restart starts it, and the boot check must find
  // "awaiting_boot" to check it.
  receipt.state = ReceiptState::awaiting_boot;
  if (installed->left_behind)
    receipt.error = std::string(kLeftBehindNote) + installed->left_behind->message;
  VORLANE_TRY(write_receipt(receipt));
  keep_installed(std::move(start.prepared));
  return {};
}

asio::awaitable<Result<void>> install_prepared(app::SharedState& state,
                                               runtime::AsyncRuntime& async,
                                               std::shared_ptr<CoreUpdateRuntime> core,
                                               std::string id) {
  // Named locals: g++ 12 destroys a lambda temporary inside a co_await
  // expression twice.
  // The pool's answer must have a default value, which a prepared update
  // has not: it travels behind a pointer.
  auto check = [&core, &id]() -> Result<std::unique_ptr<InstallStart>> {
    auto checked = core->begin_install(id);
    if (!checked) return std::unexpected(std::move(checked).error());
    return std::make_unique<InstallStart>(std::move(*checked));
  };
  auto start = co_await runtime::blocking(async, std::move(check));
  if (!start) co_return std::unexpected(std::move(start).error());
  auto profile = co_await close_profile(state, *core);
  // The profile's locks go with `profile` when the step ends, before the
  // caller restarts.
  auto finish = [&core, &start, &profile] {
    return core->finish_install(**start, std::move(profile));
  };
  co_return co_await runtime::blocking(async, std::move(finish));
}

}  // namespace vorlane_desktop::core_update_runtime
