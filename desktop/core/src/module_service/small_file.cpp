/*
 * Reads a file under a byte limit set by the caller, handing the reader the same
 * module_manifest_invalid error whichever file it is.
 */
#include "vorlane_desktop/module_service/small_file.hpp"

#include "vorlane_desktop/module_service/host_errors.hpp"
#include "vorlane_model/fs/file_io.hpp"

namespace vorlane_desktop::module_service {

vorlane_model::error::Result<std::string> small(const std::filesystem::path& path,
                                                std::uint64_t limit) {
  return vorlane_model::fs::read_bounded(path, static_cast<std::size_t>(limit),
                                         bad("module_manifest_invalid"));
}

}  // namespace vorlane_desktop::module_service
