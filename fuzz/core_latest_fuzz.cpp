// The release channel's latest.json from outside.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_desktop/core_updates/release_channel.hpp"
#include "vorlane_module_contracts/semver/version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto latest = vorlane_desktop::core_updates::parse_latest(bytes);
  if (!latest) return 0;
  VORLANE_FUZZ_CHECK(size <= vorlane_desktop::core_updates::kMaxLatestBytes);
  // What was accepted is a version that reads back as itself.
  const auto again = vorlane_module_contracts::semver::Version::parse(latest->text());
  VORLANE_FUZZ_CHECK(again && *again == *latest);
  return 0;
}
