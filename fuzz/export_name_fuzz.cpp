// The result name of an export, made from a dictionary title that comes from
// outside, and the check of a name the user typed: the default name is always
// a valid name or "Словарь", cut on a character boundary, and a name the
// check accepts is UTF-8 of at most 220 bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_desktop/export_jobs/result_name.hpp"
#include "vorlane_model/text/utf8.hpp"

using namespace vorlane_desktop::export_jobs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto name = export_folder_name(text);
  VORLANE_FUZZ_CHECK(name == kFallbackName || !invalid_name(name));
  VORLANE_FUZZ_CHECK(name.size() <= 180);
  VORLANE_FUZZ_CHECK(vorlane_model::text::is_valid_utf8(name));
  if (!invalid_name(text)) {
    VORLANE_FUZZ_CHECK(vorlane_model::text::is_valid_utf8(text));
    VORLANE_FUZZ_CHECK(text.size() <= 220);
    VORLANE_FUZZ_CHECK(text.find('/') == std::string_view::npos);
  }
  return 0;
}
