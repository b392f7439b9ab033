#pragma once

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_modules::installer {
class ModuleManager;
}

namespace vorlane_modules::recovery {

// Settles the operations a previous run left unfinished, in the order they
// were started: a committed operation whose plan's next set is still active
// becomes `ready` when every version of it verifies, else its previous set
// is committed again and it becomes `rolled_back`; every other unfinished
// operation becomes `failed` with `module_operation_interrupted`
// "Установка прервана; прежний набор сохранён". A registry error ends it,
// leaving the later operations for the next start. Only ModuleManager::open
// calls it, before the manager is shared.
[[nodiscard]] vorlane_model::error::Result<void> recover(const installer::ModuleManager& manager);

}  // namespace vorlane_modules::recovery
