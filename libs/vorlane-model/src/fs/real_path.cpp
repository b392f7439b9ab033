/*
 * Forwards path resolution and the current-folder query to file_system(), turning what it answers
 * into the library's Result through as_result.
 */
#include "vorlane_model/fs/real_path.hpp"

#include "vorlane_model/fs/file_system.hpp"

namespace vorlane_model::fs {

vorlane_model::error::Result<std::filesystem::path> canonical_path(
    const std::filesystem::path& path) {
  return as_result(file_system().real_path(path));
}

vorlane_model::error::Result<std::filesystem::path> working_folder() {
  return as_result(file_system().current_folder());
}

}  // namespace vorlane_model::fs
