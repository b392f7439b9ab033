/*
 * Reads module.json from a module's root into a string, refusing a file that is not regular or is
 * larger than kMaxModuleJsonBytes.
 */
#include "vorlane_module_runtime/process/module_json.hpp"

#include <array>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_io.hpp"

namespace vorlane_module_runtime::process {

using vorlane_model::error::fail;
using vorlane_model::error::Result;

Result<std::string> read_module_json(const std::filesystem::path& root) {
  // Both refusals carry the same invalid-data error, so callers cannot tell the two cases apart.
  const vorlane_model::fs::NotRegularErrors refusals{
      vorlane_model::error::AppError::from_io_kind(vorlane_model::error::IoErrorKind::invalid_data),
      vorlane_model::error::AppError::from_io_kind(
          vorlane_model::error::IoErrorKind::invalid_data)};
  VORLANE_ASSIGN_OR_RETURN(
      auto file, vorlane_model::fs::open_regular_no_follow(root / "module.json", refusals));
  // Turns an oversized file away before a byte is read.
  if (file.size > kMaxModuleJsonBytes) {
    return fail("module_manifest_invalid", "Метаданные модуля слишком велики");
  }
  std::string bytes;
  std::array<std::byte, 65536> chunk{};
  for (;;) {
    VORLANE_ASSIGN_OR_RETURN(const std::size_t got,
                             vorlane_model::fs::read_some(file.fd.get(), chunk));
    if (got == 0) break;
    // The size was taken at opening and the file may have grown since, so the limit is applied
    // again before each append. Exactly the limit is still accepted.
    if (bytes.size() + got > kMaxModuleJsonBytes) {
      return fail("module_manifest_invalid", "Метаданные модуля слишком велики");
    }
    bytes.append(reinterpret_cast<const char*>(chunk.data()), got);
  }
  return bytes;
}

}  // namespace vorlane_module_runtime::process
