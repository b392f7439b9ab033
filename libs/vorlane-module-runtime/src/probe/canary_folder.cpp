#include "canary_folder.hpp"

#include <system_error>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/fs/remove_tree.hpp"

namespace vorlane_module_runtime::probe {

vorlane_model::error::Result<CanaryFolder> CanaryFolder::create() {
  std::error_code failure;
  const auto system_folder = std::filesystem::temp_directory_path(failure);
  if (failure) return std::unexpected(vorlane_model::error::AppError(failure));
  VORLANE_ASSIGN_OR_RETURN(const auto made, vorlane_model::fs::create_private_temp_folder(
                                                system_folder, ".vorlane-canary-"));
  CanaryFolder folder(made);
  VORLANE_ASSIGN_OR_RETURN(folder.path_, vorlane_model::fs::canonical_path(made));
  return folder;
}

CanaryFolder::~CanaryFolder() {
  if (path_.empty()) return;
  // A second try: the samples and the worker's output must not outlive
  // the probe; what still stays is in the system's temporary folder.
  if (!vorlane_model::fs::remove_tree(path_)) (void)vorlane_model::fs::remove_tree(path_);
}

}  // namespace vorlane_module_runtime::probe
