#pragma once

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/manifest/update_plan.hpp"
#include "vorlane_modules/registry/registry_records.hpp"

namespace vorlane_modules::resolver {

// A plan may run only on the registry state it was computed from: the same
// revision and the same active set; else `module_plan_stale`.
[[nodiscard]] vorlane_model::error::Result<void> validate_plan_base(
    const vorlane_module_contracts::manifest::UpdatePlan& plan,
    const registry::RegistrySnapshot& snapshot);

}  // namespace vorlane_modules::resolver
