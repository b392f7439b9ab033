// The Core update's recovery receipt (`active.json`), which the next start
// reads before it opens the profile, whatever a crash or another build left
// there. A receipt it accepts reads back as itself from the compact text,
// which is a fixed point, and from the pretty one.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "record_round_trip.hpp"
#include "vorlane_desktop/core_update_runtime/recovery_receipt.hpp"

using vorlane_desktop::core_update_runtime::RecoveryReceipt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto receipt = vorlane_desktop::core_update_runtime::parse_receipt(text);
  if (!receipt) {
    VORLANE_FUZZ_CHECK(receipt.error().code == "invalid_data");
    return 0;
  }
  VORLANE_FUZZ_CHECK(receipt_text(*receipt) == vorlane_model::json::to_compact(*receipt));
  vorlane_fuzz::check_record_round_trip<RecoveryReceipt>(text);
  return 0;
}
