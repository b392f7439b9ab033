#pragma once

#include <string>
#include <vector>

#include "vorlane_module_contracts/manifest/module_ref.hpp"

namespace vorlane_module_contracts::manifest {

// What a module probe reports: the module it actually ran and the
// capability ids that run confirmed. An installation accepts it only for
// the version it probed and when every id the manifest provides is listed.
struct ProbeResult {
  ModuleRef module_ref;
  std::vector<std::string> capabilities;

  friend bool operator==(const ProbeResult&, const ProbeResult&) = default;
};

}  // namespace vorlane_module_contracts::manifest
