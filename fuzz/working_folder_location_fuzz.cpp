// The reader of `profile.location.json`, which decides at every start where
// the profile is opened. It fails only with its own codes, accepts only an
// absolute path under an existing folder, and a path it accepts, written as
// the move writes it, reads back as the same path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_desktop/working_folder/working_folder.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/worker/native_path.hpp"

using vorlane_desktop::working_folder::location_from_text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto path = location_from_text(text);
  if (!path) {
    const std::string& code = path.error().code;
    VORLANE_FUZZ_CHECK(code == "invalid_data" || code == "invalid_native_path" ||
                       code == "working_folder_unavailable");
    return 0;
  }
  VORLANE_FUZZ_CHECK(path->is_absolute());
  auto record = vorlane_module_contracts::wire::NativePathV1::from_path(*path);
  VORLANE_FUZZ_CHECK(record.has_value());
  auto again = location_from_text(vorlane_model::json::to_compact(*record));
  VORLANE_FUZZ_CHECK(again && *again == *path);
  return 0;
}
