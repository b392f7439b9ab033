// Clipboard text as an import source: any bytes give one absolute path, one
// usable http(s) link whose serialisation parses back to itself, or one of
// the two refusals.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.hpp"
#include "vorlane_desktop/import_sources/clipboard.hpp"
#include "vorlane_desktop/import_sources/usable_url.hpp"

using namespace vorlane_desktop::import_sources;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const auto input = clipboard_input({{}, text});
  if (!input) {
    const auto& code = input.error().code;
    VORLANE_FUZZ_CHECK(code == "invalid_source" || code == "clipboard_unavailable");
    return 0;
  }
  VORLANE_FUZZ_CHECK(size <= kMaxClipboardTextBytes);
  if (input->is_link()) {
    VORLANE_FUZZ_CHECK(input->files.empty() && usable_url(*input->link));
    const auto again = vorlane_model::url::parse(input->link->href());
    VORLANE_FUZZ_CHECK(again && again->href() == input->link->href());
    return 0;
  }
  VORLANE_FUZZ_CHECK(input->files.size() == 1);
  const std::string& path = input->files.front().native();
  VORLANE_FUZZ_CHECK(path.starts_with('/') && path.find('\0') == std::string::npos);
  return 0;
}
