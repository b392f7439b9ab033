// The reader of a backup receipt (`backup.json`), which a restore takes from
// a folder the user names. A receipt it accepts, written again in its pretty
// and compact forms, reads back as the same receipt.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_host/profile/backup_receipt.hpp"

using namespace vorlane_host::profile_upgrade;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto receipt = parse_receipt(text);
  if (!receipt) {
    VORLANE_FUZZ_CHECK(receipt.error().code == "invalid_data");
    return 0;
  }
  auto pretty = parse_receipt(receipt_text(*receipt));
  VORLANE_FUZZ_CHECK(pretty && *pretty == *receipt);
  auto compact = parse_receipt(vorlane_model::json::to_compact(*receipt));
  VORLANE_FUZZ_CHECK(compact && *compact == *receipt);
  return 0;
}
