/*
 * Asks file_system() for the current folder and hands any failure back in the Result.
 */
#include "vorlane_model/fs/working_folder.hpp"

#include "vorlane_model/fs/file_system.hpp"

namespace vorlane_model::fs {

vorlane_model::error::Result<std::filesystem::path> working_folder() {
  return as_result(file_system().current_folder());
}

}  // namespace vorlane_model::fs
