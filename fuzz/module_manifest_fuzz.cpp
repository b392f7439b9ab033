// The reader of a module's module.json, in the mode module packages use (any
// repeated key refused) and in the default one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "record_round_trip.hpp"
#include "vorlane_module_contracts/compatibility/compatibility.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/compatibility/core_target.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"

using vorlane_module_contracts::manifest::ModuleManifestV1;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vorlane_fuzz::check_record_round_trip<ModuleManifestV1>(text);

  vorlane_model::json::ParseOptions strict;
  strict.refuse_any_repeated_key = true;
  auto manifest = vorlane_model::json::from_text<ModuleManifestV1>(text, strict);
  if (!manifest) return 0;
  // What the package mode accepts, the default mode accepts as the same.
  auto plain = vorlane_model::json::from_text<ModuleManifestV1>(text);
  VORLANE_FUZZ_CHECK(plain && *plain == *manifest);
  auto ref = manifest->module_ref(std::string(64, 'a'));
  VORLANE_FUZZ_CHECK(ref.version == manifest->version);

  // The compatibility check reads the requirement texts the manifest holds.
  static const auto capabilities = vorlane_module_contracts::compatibility::CoreCapabilities::v1(
      "1.0.0", vorlane_module_contracts::compatibility::kCoreTarget);
  VORLANE_FUZZ_CHECK(capabilities.has_value());
  auto compatible =
      vorlane_module_contracts::compatibility::Compatibility::check(*manifest, *capabilities);
  VORLANE_FUZZ_CHECK(compatible || !compatible.error().code.empty());
  return 0;
}
