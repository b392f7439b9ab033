// The reader of one records-file line from an importer module. What it
// accepts, written as a line again, reads back to the same line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_module_contracts/worker/import_record.hpp"
#include "vorlane_module_sdk/worker/outbox_writer.hpp"

using vorlane_module_contracts::import::ImportRecordV1;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto record = ImportRecordV1::from_line(line);
  if (!record) return 0;
  const std::string written = vorlane_module_sdk::worker::record_line(*record);
  auto again = ImportRecordV1::from_line(written);
  VORLANE_FUZZ_CHECK(again.has_value());
  VORLANE_FUZZ_CHECK(again->record.index() == record->record.index());
  VORLANE_FUZZ_CHECK(vorlane_module_sdk::worker::record_line(*again) == written);
  return 0;
}
