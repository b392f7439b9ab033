// The URL parser. The input is a base and a URL separated by a newline (or a
// URL alone). A parsed URL's serialisation parses again to itself, as the URL
// standard promises, and a failed parse is a plain failure.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_model/url/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<vorlane_model::url::Url> base;
  if (const auto newline = text.find('\n'); newline != std::string_view::npos) {
    base = vorlane_model::url::parse(text.substr(0, newline));
    text.remove_prefix(newline + 1);
  }
  const auto url = vorlane_model::url::parse(text, base ? &*base : nullptr);
  const vorlane_model::url::Url* base_url = base ? &*base : nullptr;
  const vorlane_model::url::Url* parsed_url = url ? &*url : nullptr;
  for (const auto* parsed : {base_url, parsed_url}) {
    if (parsed == nullptr) continue;
    const std::string href = parsed->href();
    const auto again = vorlane_model::url::parse(href);
    VORLANE_FUZZ_CHECK(again.has_value());
    VORLANE_FUZZ_CHECK(again->href() == href);
  }
  return 0;
}
