// A Core release descriptor from outside. Each input is signed with the test
// release key under the Core tag first, so that every input gets past the
// signature to the strict reader and the descriptor's rules.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "release_store.hpp"
#include "vorlane_desktop/core_update_runtime/signed_core.hpp"
#include "vorlane_desktop/core_updates/core_release_descriptor.hpp"
#include "vorlane_desktop/core_updates/validate_url.hpp"
#include "vorlane_model/encoding/hex.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/compatibility/core_target.hpp"
#include "vorlane_modules/installer/module_manager.hpp"
#include "vorlane_modules/trust/domain_tag.hpp"
#include "vorlane_modules_testing/test_keys.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace {

using vorlane_desktop::core_update_runtime::SignedCore;
using vorlane_desktop::core_updates::CoreReleaseDescriptor;
using vorlane_modules::installer::ModuleManager;

// A fresh scratch folder for the run, removed at exit after the manager
// that lives in it has closed (it is made first, so it goes last).
const std::filesystem::path& scratch() {
  static const vorlane_testing::TestFolder folder;
  return folder.path();
}

// One module root for the whole run, in the scratch folder, whose trust
// lists the test release key as "release".
const ModuleManager& manager() {
  static const std::shared_ptr<ModuleManager> opened = [] {
    auto store = release_store();
    auto capabilities = vorlane_module_contracts::compatibility::CoreCapabilities::v1(
        "0.4.20", vorlane_module_contracts::compatibility::kCoreTarget);
    VORLANE_FUZZ_CHECK(capabilities);
    auto manager =
        ModuleManager::open(scratch() / "modules", std::move(store), std::move(*capabilities));
    VORLANE_FUZZ_CHECK(manager);
    return std::move(*manager);
  }();
  return *opened;
}

// What a descriptor the chain accepted must hold.
void check_accepted(const CoreReleaseDescriptor& d) {
  VORLANE_FUZZ_CHECK(d.descriptor_version == 1 && d.kind == "core" && d.target != "any");
  VORLANE_FUZZ_CHECK(d.target == d.capabilities.target && d.version == d.capabilities.core_version);
  VORLANE_FUZZ_CHECK(!d.build_id.empty() && d.build_id.size() <= 256 && !d.validation);
  VORLANE_FUZZ_CHECK(d.schemas.min >= 1 && d.schemas.min <= d.schemas.max);
  VORLANE_FUZZ_CHECK(d.artifact.bytes >= 1 &&
                     d.artifact.bytes <= vorlane_desktop::core_updates::kMaxArtifactBytes);
  VORLANE_FUZZ_CHECK(vorlane_model::encoding::is_hex_lower(d.artifact.sha256, 64));
  VORLANE_FUZZ_CHECK(d.artifact.file.find('/') == std::string::npos);
  if (d.updater) {
    VORLANE_FUZZ_CHECK(d.updater->version == d.version.text());
    VORLANE_FUZZ_CHECK(vorlane_desktop::core_updates::validate_url(d.updater->url));
    VORLANE_FUZZ_CHECK(vorlane_desktop::core_updates::validate_url(d.updater->metadata_url));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const SignedCore release{bytes, vorlane_modules_testing::release_key().signature_file(
                                      "release", vorlane_modules::trust::kCoreTag, bytes)};
  const auto verified = release.verify(manager());
  if (verified) check_accepted(*verified);
  // The reader alone agrees with the chain on what it accepts.
  const auto parsed = vorlane_desktop::core_updates::parse_descriptor(bytes);
  if (verified) VORLANE_FUZZ_CHECK(parsed && *parsed == *verified);
  return 0;
}
