// The reader of a package's manifest.json (and of the catalog's copy of it).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "record_round_trip.hpp"
#include "vorlane_model/package/package_manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vorlane_fuzz::check_record_round_trip<vorlane_model::package::PackageManifest>(text);
  return 0;
}
