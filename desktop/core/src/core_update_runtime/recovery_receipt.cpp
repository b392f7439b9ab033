/*
 * Turns the recovery receipt into compact JSON and back, and tells which of its states still count
 * as open. Writing and reading go through one field table, so the two directions cannot disagree
 * on a member's name.
 */
#include "vorlane_desktop/core_update_runtime/recovery_receipt.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/field_table.hpp"

namespace vorlane_desktop::core_update_runtime {

bool is_open(ReceiptState state) {
  // Open runs from prepared through booting; a state added to the enum counts as closed until it
  // is listed here.
  return state == ReceiptState::prepared || state == ReceiptState::installing ||
         state == ReceiptState::awaiting_boot || state == ReceiptState::booting;
}

std::string receipt_text(const RecoveryReceipt& receipt) {
  return vorlane_model::json::to_compact(receipt);
}

vorlane_model::error::Result<RecoveryReceipt> parse_receipt(std::string_view text) {
  VORLANE_ASSIGN_OR_RETURN(auto receipt, vorlane_model::json::from_text<RecoveryReceipt>(text));
  return receipt;
}

}  // namespace vorlane_desktop::core_update_runtime

namespace vorlane_model::json {

namespace {

using Receipt = vorlane_desktop::core_update_runtime::RecoveryReceipt;

// `error` alone may be absent, as a freshly prepared receipt has none. The quoted names are the
// stored format, which receipts already on disk depend on.
constexpr auto kReceiptFields = record_fields(
    "RecoveryReceipt", field("id", &Receipt::id), field("state", &Receipt::state),
    field("plan", &Receipt::plan), field("next", &Receipt::next),
    field("previous", &Receipt::previous), field("backup", &Receipt::backup),
    field("backup_receipt", &Receipt::backup_receipt), field("error", &Receipt::error).optional());

}  // namespace

void Codec<Receipt>::write(JsonWriter& out, const Receipt& receipt) {
  kReceiptFields.write(out, receipt);
}

JsonResult<Receipt> Codec<Receipt>::read(const Node& node) {
  return kReceiptFields.read(node);
}

}  // namespace vorlane_model::json
