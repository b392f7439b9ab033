#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/manifest/update_plan.hpp"
#include "vorlane_modules/installer/module_manager.hpp"

namespace vorlane_desktop::module_service {

// One signed package that ships beside the program so that a fresh
// installation has its reader, importers, converter and exporter at once.
struct StarterPackage {
  std::string_view file_name;
  std::string_view module_id;
  // What the package's manifest must provide.
  std::string_view capability;
  // A missing optional file is left out; a missing required one fails.
  bool required;
};

inline constexpr std::array<StarterPackage, 5> kStarterPackages = {{
    {"reader.vlmod", "ru.brindlow.reader", "panel.reader", true},
    {"dsl.vlmod", "ru.brindlow.import.dsl", "import.dsl", true},
    {"mdx.vlmod", "ru.brindlow.import.mdx", "import.mdx", true},
    {"converter.vlmod", "ru.brindlow.converter", "panel.converter", false},
    {"export-mdict.vlmod", "ru.brindlow.export.mdict", "export.mdict", false},
}};

// The blocking half of the starter preparation: caches the packages of
// `folder` and answers the plan that activates them, or none when the
// registry holds anything but the starters themselves.
//
// No plan while a module is active, or while the registry lists a version
// that is not one of this folder's packages (a module the user installed).
// A registry that lists only starter versions (a first preparation that
// failed half-way) is prepared again, so a fresh installation never stays
// without its reader. Errors: the snapshot's, cache_package's (a missing
// required file fails there with its file error), starter_module_mismatch
// "Пакет не соответствует стартовому модулю" for a package with another
// module id or without its capability. Packages cached before an error stay
// cached.
[[nodiscard]] vorlane_model::error::Result<
    std::optional<vorlane_module_contracts::manifest::UpdatePlan>>
starter_plan(const std::filesystem::path& folder,
             const vorlane_modules::installer::ModuleManager& manager);

}  // namespace vorlane_desktop::module_service
