#pragma once

#include <map>

#include "vorlane_module_contracts/manifest/module_id.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"

namespace vorlane_module_contracts::manifest {

// The active modules, one reference per id, in ascending id order. Its JSON
// form is an object keyed by module id; a key given twice keeps its later
// value, and the reader does not compare a key with the id inside its
// reference (module package management validates whole sets).
using ModuleSet = std::map<ModuleId, ModuleRef>;

}  // namespace vorlane_module_contracts::manifest
