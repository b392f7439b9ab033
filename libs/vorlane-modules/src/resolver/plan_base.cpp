#include "vorlane_modules/resolver/plan_base.hpp"

namespace vorlane_modules::resolver {

using vorlane_model::error::fail;
using vorlane_model::error::Result;

Result<void> validate_plan_base(const vorlane_module_contracts::manifest::UpdatePlan& plan,
                                const registry::RegistrySnapshot& snapshot) {
  // Any commit raises the revision, so an unchanged set after a commit is
  // still stale: the stored versions the plan reuses may have changed.
  if (plan.base_revision != snapshot.revision || plan.previous != snapshot.active) {
    return fail("module_plan_stale", "Активный набор изменился; рассчитайте новый план");
  }
  return {};
}

}  // namespace vorlane_modules::resolver
