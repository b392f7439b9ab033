/*
 * Puts together this build's id from the configured version and source revision: version 1.2.0 at
 * revision abc gives qa/1.2.0/abc.
 */
#include "vorlane_desktop/core_update_runtime/build_identity.hpp"

#include "vorlane_desktop/config/app_config.hpp"
#include "vorlane_desktop/config/build_settings.hpp"

namespace vorlane_desktop::core_update_runtime {

std::string this_build_id() {
  std::string id = "qa/";
  id.append(config::kVersion).append("/").append(config::kSourceRevision);
  return id;
}

}  // namespace vorlane_desktop::core_update_runtime
