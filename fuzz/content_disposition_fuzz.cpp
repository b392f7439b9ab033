// The file name a download takes from a server's Content-Disposition: any
// header value gives a name that is legal as one file name, or the fallback
// "dictionary.zip", never a path.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_desktop/import_sources/download_names.hpp"
#include "vorlane_desktop/import_sources/legal_names.hpp"

using namespace vorlane_desktop::import_sources;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view value(reinterpret_cast<const char*>(data), size);
  static const auto link = vorlane_model::url::parse("https://example.org/dir/");
  const auto name = download_file_name(value, *link);
  VORLANE_FUZZ_CHECK(legal_file_name(name));
  VORLANE_FUZZ_CHECK(name.find('/') == std::string::npos && name != ".." && name != ".");
  if (const auto offered = disposition_file_name(value); offered && legal_file_name(*offered))
    VORLANE_FUZZ_CHECK(name == *offered);
  return 0;
}
