#pragma once

#include <filesystem>
#include <memory>

#include "vorlane_module_contracts/manifest/module_ref.hpp"
#include "vorlane_modules/leases/lease_token.hpp"

namespace vorlane_modules::leases {

// An installed module version in use: while any copy of a lease on it
// lives, removal refuses to delete it. Copies share one token; the lease
// ends when the last copy is dropped (there is no release call). Obtained
// only through ModuleManager::acquire, which verified the folder first.
struct ModuleLease {
  vorlane_module_contracts::manifest::ModuleRef module_ref;
  // versions/<id>/<version>/<target>/<archive sha256>, as verified: the
  // holder reads module.json, module.sig and the payload under it.
  std::filesystem::path root;
  std::shared_ptr<const LeaseToken> token;
};

}  // namespace vorlane_modules::leases
