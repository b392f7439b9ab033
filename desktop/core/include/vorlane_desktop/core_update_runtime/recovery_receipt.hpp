#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vorlane_desktop/core_update_runtime/signed_core.hpp"
#include "vorlane_desktop/core_updates/core_update_plan.hpp"
#include "vorlane_host/profile/backup_receipt.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/worker/native_path.hpp"

namespace vorlane_desktop::core_update_runtime {

// How far one Core update got. The last five are final: nothing but the
// next preparation replaces such a receipt.
enum class ReceiptState {
  prepared,                    // verified, cached, backed up, writes paused
  installing,                  // the profile closed, the installer about to run
  profile_close_failed,        // closing the profile failed
  install_failed,              // the installer failed
  awaiting_boot,               // installed, the restart pending
  booting,                     // the new build started and matched, not confirmed
  interrupted_or_rolled_back,  // the previous build runs again
  healthy,                     // the new build confirmed its health
  cancelled,                   // the prepared update was cancelled
};

// Whether the update may still reach a start of the new build: prepared,
// installing, awaiting_boot or booting.
[[nodiscard]] bool is_open(ReceiptState state);

// The durable record of one Core update, `active.json` in the recovery
// folder: what was planned, both signed releases, the profile backup taken
// for it and the last failure. It survives a crash, a restart and a failed
// installation, and is what tells the next start where the update stands.
struct RecoveryReceipt {
  std::string id;  // random UUID v4, the id an installation must name
  ReceiptState state = ReceiptState::prepared;
  core_updates::CoreUpdatePlan plan;
  SignedCore next;
  SignedCore previous;
  vorlane_module_contracts::wire::NativePathV1 backup;  // the backup's folder
  // The backup's receipt; a preparation leaves its file list empty, since
  // the backup's own backup.json keeps it and it would make this record
  // grow with the profile.
  vorlane_host::profile_upgrade::ProfileBackupReceipt backup_receipt;
  std::optional<std::string> error;  // a Russian sentence, none when all went well

  friend bool operator==(const RecoveryReceipt&, const RecoveryReceipt&) = default;
};

// The largest receipt that is read (16 MiB).
inline constexpr std::size_t kMaxReceiptBytes = 16 * 1024 * 1024;

// The compact JSON text: the eight keys in declaration order, no blanks, no
// final newline.
[[nodiscard]] std::string receipt_text(const RecoveryReceipt& receipt);

// Reads a whole receipt text: the keys in any order, unknown ones skipped,
// `error` optional (null), the other seven required and each given once;
// also the array of the eight values; only white space after the value.
// Failures are the JSON error's conversion (`invalid_data`).
[[nodiscard]] vorlane_model::error::Result<RecoveryReceipt> parse_receipt(std::string_view text);

}  // namespace vorlane_desktop::core_update_runtime

namespace vorlane_model::json {

template <>
struct EnumNames<vorlane_desktop::core_update_runtime::ReceiptState> {
  static constexpr std::string_view type_name = "variant identifier";
  static constexpr std::array<std::string_view, 9> names = {
      "prepared",      "installing", "profile_close_failed",       "install_failed",
      "awaiting_boot", "booting",    "interrupted_or_rolled_back", "healthy",
      "cancelled"};
};

template <>
struct Codec<vorlane_desktop::core_update_runtime::RecoveryReceipt> {
  static void write(JsonWriter& out,
                    const vorlane_desktop::core_update_runtime::RecoveryReceipt& receipt);
  static JsonResult<vorlane_desktop::core_update_runtime::RecoveryReceipt> read(const Node& node);
};

}  // namespace vorlane_model::json
