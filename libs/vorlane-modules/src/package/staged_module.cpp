#include "vorlane_modules/package/staged_module.hpp"

#include "vorlane_model/fs/remove_tree.hpp"

namespace vorlane_modules::package {

StagingLifetime::~StagingLifetime() {
  // Ignored on purpose: a folder that could not go stays under staging/,
  // which the next open of the module root clears.
  (void)vorlane_model::fs::remove_tree(path_);
}

}  // namespace vorlane_modules::package
