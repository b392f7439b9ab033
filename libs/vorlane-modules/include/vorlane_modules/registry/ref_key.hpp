#pragma once

#include <string>

#include "vorlane_module_contracts/manifest/module_ref.hpp"

namespace vorlane_modules::registry {

// "{id}/{version}/{target}/{archive_sha256}", the version in its canonical
// text with pre-release and build parts: the stored key of one build, whose
// byte order is the order in which versions are listed.
[[nodiscard]] std::string ref_key(const vorlane_module_contracts::manifest::ModuleRef& ref);

}  // namespace vorlane_modules::registry
