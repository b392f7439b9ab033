/*
 * Holds two checks shared by the readings of a package: opening its ZIP under fixed limits, and
 * judging a parsed manifest by compatibility first and by its own contents second.
 */
#include "package/package_checks.hpp"

#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_module_contracts/compatibility/compatibility.hpp"
#include "vorlane_modules/package/package_errors.hpp"
#include "vorlane_modules/package/preflight_zip.hpp"
#include "vorlane_modules/package/validate_manifest.hpp"

namespace vorlane_modules::package {

using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;

Result<zip::ZipReader> open_package_reader(int file, std::uint16_t entries) {
  // The reader takes ownership of the duplicate, so the caller's descriptor stays open when the
  // reader goes.
  auto duplicate = vorlane_model::fs::file_system().duplicate(file);
  if (!duplicate) return fail(AppError::from_errno(duplicate.error()));
  const zip::ZipLimits limits{kMaxCentralDirectoryBytes, kMaxArchiveEntries};
  auto reader = zip::ZipReader::open(std::move(*duplicate), limits);
  if (!reader) return fail(zip_error(reader.error()));
  // Repeated names collapse in the distinct count: an end record of 5 entries with only 4
  // different names is refused here.
  if (reader->distinct_names() != entries) {
    return fail("module_path_collision", "ZIP содержит повторяющиеся записи");
  }
  return std::move(*reader);
}

Result<void> check_trusted_manifest(
    const vorlane_module_contracts::manifest::ModuleManifestV1& manifest,
    const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities) {
  using vorlane_module_contracts::compatibility::Compatibility;
  if (auto compatible = Compatibility::check(manifest, capabilities); !compatible) {
    return fail(AppError(std::move(compatible).error()));
  }
  return validate_manifest(manifest);
}

}  // namespace vorlane_modules::package
