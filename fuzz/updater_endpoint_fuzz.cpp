// The updater's endpoint document. An accepted document written back out
// reads again as the same update, and a refusal is the one endpoint error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "vorlane_updater/endpoint.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto update = vorlane_updater::parse_endpoint(text);
  if (!update) {
    VORLANE_FUZZ_CHECK(update.error().code == "core_check_failed");
    return 0;
  }
  const auto again = vorlane_updater::parse_endpoint(vorlane_updater::endpoint_json(*update));
  VORLANE_FUZZ_CHECK(again.has_value());
  VORLANE_FUZZ_CHECK(*again == *update);
  return 0;
}
