#pragma once

#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"

namespace vorlane_desktop::module_assets {

// The article-resource server's origin: "http", host exactly 127.0.0.1, an
// explicit port other than 80 (which parsing drops), the path "/" and no
// query, fragment or user information; module_asset_invalid otherwise.
[[nodiscard]] vorlane_model::error::Result<void> check_resource_origin(std::string_view origin);

// A UI module of one entry script and at most one style sheet, nothing
// executable and no ES module; module_ui_profile_invalid otherwise.
[[nodiscard]] vorlane_model::error::Result<void> check_ui_profile(
    const vorlane_module_contracts::manifest::ModuleManifestV1& manifest);

}  // namespace vorlane_desktop::module_assets
