// The reader of the restore journal beside a profile, which the next start
// trusts to decide which folder to move. A journal it accepts, written again,
// reads back as the same journal; its paths decode or fail with their code.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_host/profile/restore_journal.hpp"

using namespace vorlane_host::profile_upgrade;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto journal = parse_journal(text);
  if (!journal) {
    VORLANE_FUZZ_CHECK(journal.error().code == "invalid_data");
    return 0;
  }
  auto again = parse_journal(journal_text(*journal));
  VORLANE_FUZZ_CHECK(again && *again == *journal);
  for (const auto* path : {&journal->staged, &journal->preserved}) {
    auto decoded = path->to_path();
    VORLANE_FUZZ_CHECK(decoded || decoded.error().code == "invalid_native_path");
  }
  return 0;
}
