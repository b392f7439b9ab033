#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vorlane_model/error/compatibility_error.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"
#include "vorlane_module_contracts/semver/version.hpp"

namespace vorlane_module_contracts::compatibility {

// Converts into AppError with details {"requirement": detail-or-null}.
using vorlane_model::error::CompatibilityError;

// A passed check: the host API version the module will be served.
struct CompatibleModule {
  semver::Version host_api;

  friend bool operator==(const CompatibleModule&, const CompatibleModule&) = default;
};

[[nodiscard]] CompatibilityError reject(std::string_view code, std::string_view message,
                                        std::optional<std::string> detail = std::nullopt);

// The greatest offered version that `requirement` admits (of equal ones the
// later). An unparsable requirement gives `invalid_version_range`; none
// admitted gives `code` "Core не предоставляет требуемую версию API"; both
// with the requirement text as detail.
[[nodiscard]] std::expected<semver::Version, CompatibilityError> matching(
    std::string_view requirement, std::span<const semver::Version> offered, std::string_view code);

// Whether a manifest may run on a Core. Pure; any thread.
struct Compatibility {
  // The rules in order, the first failure returned: source filters,
  // manifest version, target, minimum Core version, host API, permissions,
  // kind rules, dependency requirements.
  [[nodiscard]] static std::expected<CompatibleModule, CompatibilityError> check(
      const manifest::ModuleManifestV1& manifest, const CoreCapabilities& capabilities);
};

}  // namespace vorlane_module_contracts::compatibility
