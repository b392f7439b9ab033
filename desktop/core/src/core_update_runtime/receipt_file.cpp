#include "vorlane_desktop/core_update_runtime/receipt_file.hpp"

#include "vorlane_desktop/core_update_runtime/atomic_write.hpp"
#include "vorlane_desktop/core_update_runtime/bounded.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"

namespace vorlane_desktop::core_update_runtime {

vorlane_model::error::Result<std::optional<RecoveryReceipt>> read_receipt(
    const std::filesystem::path& recovery_folder) {
  const auto path = recovery_folder / kReceiptFileName;
  if (!vorlane_model::fs::file_system().stat(path)) return std::nullopt;
  VORLANE_ASSIGN_OR_RETURN(const auto text, bounded(path, kMaxReceiptBytes));
  VORLANE_ASSIGN_OR_RETURN(auto receipt, parse_receipt(text));
  return receipt;
}

vorlane_model::error::Result<void> write_receipt(const std::filesystem::path& recovery_folder,
                                                 const RecoveryReceipt& receipt) {
  const std::string text = receipt_text(receipt);
  // A receipt the reader refuses would stop every later start at its boot
  // check, so none is written; the one before stays.
  if (text.size() > kMaxReceiptBytes) return std::unexpected(oversize_error());
  return atomic(recovery_folder / kReceiptFileName, text);
}

}  // namespace vorlane_desktop::core_update_runtime
