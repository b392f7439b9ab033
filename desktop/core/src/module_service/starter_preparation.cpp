#include <memory>
#include <utility>

#include "vorlane_desktop/module_service/export_folder.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/module_service/runtime_module_probe.hpp"
#include "vorlane_desktop/module_service/starter_plan.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/id/uuid.hpp"

namespace vorlane_desktop::module_service {

// Two preparations never overlap: the second waits for the starter lock and
// then finds the starters listed and active. The module operation lock comes
// second, so a running module operation delays the starters and the
// reverse. Nothing cancels a preparation; its probes end on their own time.
vorlane_model::error::Result<void> ModuleUiService::prepare_starter() {
  if (!starter_ || !is_existing_folder(*starter_)) return {};
  const vorlane_model::import::CancelToken never;
  VORLANE_ASSIGN_OR_RETURN(auto preparing, starter_lock_.acquire(never));
  VORLANE_ASSIGN_OR_RETURN(auto plan, starter_plan(*starter_, *manager_));
  if (!plan) return {};
  VORLANE_ASSIGN_OR_RETURN(auto operating, manager_->operation_lock().acquire(never));
  auto probe = std::make_shared<RuntimeModuleProbe>(shared_from_this());
  VORLANE_TRY(manager_->apply_locked(vorlane_model::id::new_uuid_v4_text(), *plan, std::move(probe),
                                     never));
  return {};
}

}  // namespace vorlane_desktop::module_service
