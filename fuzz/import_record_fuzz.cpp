// The reader of one records-file line from an importer module. What it
// accepts, written as a line again, reads back to the same line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_check.hpp"
#include "vorlane_module_contracts/worker/import_record.hpp"
#include "vorlane_module_sdk/worker/outbox_writer.hpp"

using vorlane_module_contracts::import::ImportRecordV1;

namespace {

// A path the worker sent turns back into the very record it came in: strict
// Base64 has one spelling per byte string.
void check_paths(const ImportRecordV1& record) {
  const auto* prepared = std::get_if<ImportRecordV1::PreparedSources>(&record.record);
  if (prepared == nullptr) return;
  for (const auto& source : prepared->sources) {
    auto path = source.path.to_path();
    if (!path) {
      VORLANE_FUZZ_CHECK(path.error().code == "invalid_native_path");
      continue;
    }
    VORLANE_FUZZ_CHECK(path->native().find('\0') == std::string::npos);
    auto back = vorlane_module_contracts::wire::NativePathV1::from_path(*path);
    VORLANE_FUZZ_CHECK(back && *back == source.path);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto record = ImportRecordV1::from_line(line);
  if (!record) return 0;
  check_paths(*record);
  const std::string written = vorlane_module_sdk::worker::record_line(*record);
  auto again = ImportRecordV1::from_line(written);
  VORLANE_FUZZ_CHECK(again.has_value());
  VORLANE_FUZZ_CHECK(again->record.index() == record->record.index());
  VORLANE_FUZZ_CHECK(vorlane_module_sdk::worker::record_line(*again) == written);
  return 0;
}
