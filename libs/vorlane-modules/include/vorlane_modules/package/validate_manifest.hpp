#pragma once

#include <cstdint>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"

namespace vorlane_modules::package {

inline constexpr std::size_t kMaxModuleFiles = 4096;
inline constexpr std::uint64_t kMaxPayloadBytes = 1073741824;

// The rules a signed manifest must meet beyond its own format: 1 to 4,096
// files with portable, distinct payload paths, an entry point among them
// that is executable exactly for a worker, at most 1 GiB of payload, and
// digests of 64 lower-case hexadecimal digits. The first broken rule wins.
[[nodiscard]] vorlane_model::error::Result<void> validate_manifest(
    const vorlane_module_contracts::manifest::ModuleManifestV1& manifest);

}  // namespace vorlane_modules::package
