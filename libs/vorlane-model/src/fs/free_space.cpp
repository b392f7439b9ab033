/*
 * Reports how much space is available on the file system holding a path, with failures as the
 * shared error type.
 */
#include "vorlane_model/fs/free_space.hpp"

#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/sys_result.hpp"

namespace vorlane_model::fs {

vorlane_model::error::Result<std::uint64_t> free_space(const std::filesystem::path& path) {
  return as_result(file_system().free_space(path));
}

}  // namespace vorlane_model::fs
