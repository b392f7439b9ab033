#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/manifest/catalog_entry.hpp"
#include "vorlane_modules/download/download.hpp"
#include "vorlane_modules/registry/registry.hpp"
#include "vorlane_modules/trust/trust_store.hpp"

namespace vorlane_modules::download {

// One registry statement, and the way its owner runs it: under the
// registry's lock, held for that statement only.
using RegistryStatement = std::function<vorlane_model::error::Result<void>(registry::Registry&)>;
using RegistryAccess =
    std::function<vorlane_model::error::Result<void>(const RegistryStatement& statement)>;

// What the packages of one installation are admitted under.
struct Admission {
  std::string operation_id;        // whose row counts the completed bytes
  const trust::TrustStore& trust;  // the installation's own copy
  const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities;
  RegistryAccess registry;
};

// Admits the package of `entry` lying at `cache`: the entry's size joins
// `completed` (written to the operation row), the file is verified as a
// signed package and must be the very build and manifest the entry
// announced, and the version is recorded as cached (an installed one stays
// installed). A package that fails stays in the cache without a record.
[[nodiscard]] vorlane_model::error::Result<void> admit(
    const vorlane_module_contracts::manifest::CatalogEntry& entry,
    const std::filesystem::path& cache, const Admission& admission, std::uint64_t& completed);

// The download-and-admit step of an installation: the transfer (or reuse)
// of the entry's package, with each report written to the operation row
// as `completed` plus the bytes received, then its admission.
[[nodiscard]] vorlane_model::error::Result<void> fetch_and_admit(
    const vorlane_module_contracts::manifest::CatalogEntry& entry, const DownloadContext& context,
    const Admission& admission, const vorlane_model::import::CancelToken& cancel,
    std::uint64_t& completed);

}  // namespace vorlane_modules::download
