/*
 * Decides at start-up whether the running build fits the update recorded in the recovery receipt,
 * and moves that receipt on. While the receipt is open, check_pending_boot compares the build id
 * with the planned one: the next build is recorded as booting, the previous one as
 * interrupted_or_rolled_back, and another build is refused. finish_pending_boot turns booting into
 * healthy, so it has an effect only after a check that recorded booting.
 */
#include "vorlane_desktop/core_update_runtime/boot_check.hpp"

#include "vorlane_desktop/core_update_runtime/receipt_file.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/flush.hpp"
#include "vorlane_model/fs/fresh_name.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_modules/installer/module_manager.hpp"

namespace vorlane_desktop::core_update_runtime {

namespace {

using vorlane_model::error::Result;

vorlane_model::error::AppError health_failed() {
  return {"core_boot_health_failed",
          "Build/API или набор модулей не соответствует подготовленному Core"};
}

// The planned next build has started.
Result<void> check_next(const std::filesystem::path& folder, RecoveryReceipt receipt,
                        const vorlane_modules::installer::ModuleManager& manager,
                        const vorlane_module_contracts::compatibility::CoreCapabilities& running,
                        std::string_view build_id) {
  VORLANE_ASSIGN_OR_RETURN(const auto next, receipt.next.verify(manager));
  // check_readable chose this path by the plan's build id; the verified descriptor is a separate
  // record and has to name the same build.
  if (next.build_id != build_id)
    return vorlane_model::error::fail("core_boot_build_mismatch",
                                      "Build не совпадает с подписанным descriptor");
  // Compared as JSON values, so a difference in any field the codec writes fails the check.
  if (vorlane_model::json::to_value(running) != vorlane_model::json::to_value(next.capabilities))
    return std::unexpected(health_failed());
  // A second start before finish_pending_boot finds booting already recorded: nothing is written
  // and the module set is not compared again.
  if (receipt.state == ReceiptState::booting) return {};
  VORLANE_ASSIGN_OR_RETURN(const auto snapshot, manager.snapshot());
  // The receipt on disk changes only after this check, so a mismatch leaves it as it was for the
  // next start.
  if (snapshot.active != receipt.plan.module_set) return std::unexpected(health_failed());
  receipt.state = ReceiptState::booting;
  return write_receipt(folder, receipt);
}

// Not the next build: it must be the one the update came from.
Result<void> check_previous(const std::filesystem::path& folder, RecoveryReceipt receipt,
                            const vorlane_modules::installer::ModuleManager& manager,
                            std::string_view build_id) {
  VORLANE_ASSIGN_OR_RETURN(const auto previous, receipt.previous.verify(manager));
  if (previous.build_id != build_id)
    return vorlane_model::error::fail(
        "core_boot_build_mismatch",
        "Этот build не соответствует подготовленному обновлению. Используйте RECOVERY.txt.");
  // For an update from build A to build B, a start of A gets here; a start of C fails above and
  // leaves the receipt untouched.
  receipt.state = ReceiptState::interrupted_or_rolled_back;
  return write_receipt(folder, receipt);
}

// The unreadable receipt goes to a name no reader looks for; the rename
// never replaces, so an earlier one set aside stays as well.
Result<SetAsideReceipt> set_aside(const std::filesystem::path& folder,
                                  vorlane_model::error::AppError reason) {
  VORLANE_ASSIGN_OR_RETURN(auto moved_to, vorlane_model::fs::move_to_fresh_name(
                                              folder / kReceiptFileName, folder, kSetAsidePrefix));
  // The new name is sure to survive a power loss only once the folder is flushed. A failure here
  // is returned although the file has already moved.
  VORLANE_TRY(vorlane_model::fs::sync_directory(folder));
  return SetAsideReceipt{std::move(moved_to), std::move(reason)};
}

Result<void> check_readable(
    const std::filesystem::path& folder, RecoveryReceipt receipt,
    const vorlane_modules::installer::ModuleManager& manager,
    const vorlane_module_contracts::compatibility::CoreCapabilities& running,
    std::string_view build_id) {
  // A receipt that is no longer open puts no condition on this start, so any build passes.
  if (!is_open(receipt.state)) return {};
  if (receipt.plan.next_build_id == build_id)
    return check_next(folder, std::move(receipt), manager, running, build_id);
  return check_previous(folder, std::move(receipt), manager, build_id);
}

}  // namespace

Result<std::optional<SetAsideReceipt>> check_pending_boot(
    const std::filesystem::path& recovery_folder,
    const vorlane_modules::installer::ModuleManager& manager,
    const vorlane_module_contracts::compatibility::CoreCapabilities& running,
    std::string_view build_id) {
  auto receipt = read_receipt(recovery_folder);
  // An unreadable receipt does not fail the check by itself: it is moved away and handed back with
  // the read error. Only a failed move is returned as an error.
  if (!receipt) {
    VORLANE_ASSIGN_OR_RETURN(auto moved, set_aside(recovery_folder, std::move(receipt).error()));
    return std::optional<SetAsideReceipt>(std::move(moved));
  }
  if (*receipt)
    VORLANE_TRY(check_readable(recovery_folder, std::move(**receipt), manager, running, build_id));
  // Empty means that nothing was set aside: there was no receipt, or it was readable and passed.
  return std::optional<SetAsideReceipt>();
}

Result<void> finish_pending_boot(const std::filesystem::path& recovery_folder) {
  VORLANE_ASSIGN_OR_RETURN(auto receipt, read_receipt(recovery_folder));
  // Any state other than booting is left alone, so a repeated call succeeds and changes nothing.
  // An unreadable receipt is an error here, unlike in check_pending_boot.
  if (!receipt || receipt->state != ReceiptState::booting) return {};
  receipt->state = ReceiptState::healthy;
  return write_receipt(recovery_folder, *receipt);
}

}  // namespace vorlane_desktop::core_update_runtime
