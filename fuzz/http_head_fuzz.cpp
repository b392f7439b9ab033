// The reader of response heads. The input is split into lines as libcurl
// hands them over (each with its newline) under a small cap. Whatever the
// lines, the reader never keeps more than the cap allows, a finished head has
// a final status, and every field it kept can be found by its name.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "head_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kCap = 1024;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vorlane_http::detail::HeadReader head(kCap);
  std::size_t taken = 0;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    const auto line = text.substr(0, newline == std::string_view::npos ? text.size() : newline + 1);
    text.remove_prefix(line.size());
    taken += line.size();
    const auto result = head.take(line);
    if (taken > kCap) VORLANE_FUZZ_CHECK(!result.has_value());
    if (!result) break;
  }
  if (head.done()) VORLANE_FUZZ_CHECK(head.status() >= 200 && head.status() <= 999);
  std::size_t kept = 0;
  for (const auto& [name, value] : head.headers().fields()) {
    VORLANE_FUZZ_CHECK(!name.empty() && name.find(':') == std::string_view::npos);
    VORLANE_FUZZ_CHECK(head.headers().get(name).has_value());
    kept += name.size() + value.size();
  }
  VORLANE_FUZZ_CHECK(kept <= kCap);
  return 0;
}
