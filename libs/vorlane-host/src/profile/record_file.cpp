/*
 * Reads a record file into a string through read_bounded, passing on the caller's size limit and
 * an invalid_data error for it to use.
 */
#include "vorlane_host/profile/record_file.hpp"

#include "vorlane_model/fs/file_io.hpp"

namespace vorlane_host::profile_upgrade {

vorlane_model::error::Result<std::string> read_record_file(const std::filesystem::path& path,
                                                           std::size_t limit) {
  return vorlane_model::fs::read_bounded(
      path, limit,
      vorlane_model::error::AppError("invalid_data", vorlane_model::error::kInvalidDataMessage));
}

}  // namespace vorlane_host::profile_upgrade
