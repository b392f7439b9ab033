/*
 * Opens the folder named by the grant and hands out its reader only after the manifest and then
 * the files have passed.
 */
#include "package_check.hpp"

#include "vorlane_model/error/try.hpp"

namespace vorlane_mdict_export {

vorlane_model::error::Result<vorlane_storage::package::PackageReader> open_granted_package(
    const vorlane_module_contracts::export_::ExportGrantV1& grant,
    const vorlane_model::import::CancelToken& cancel) {
  VORLANE_ASSIGN_OR_RETURN(const auto folder, grant.package.to_path());
  VORLANE_ASSIGN_OR_RETURN(auto reader, vorlane_storage::package::PackageReader::open(folder));
  const auto& manifest = reader.manifest();
  // One differing field is enough to refuse. This compares values already loaded with the
  // manifest, so a wrong package is turned away before its files are verified.
  if (manifest.package.dictionary_id != grant.dictionary_id ||
      manifest.package.dictionary_version != grant.dictionary_version ||
      manifest.content_sha256 != grant.content_sha256) {
    return vorlane_model::error::fail("export_package_mismatch",
                                      "Пакет словаря не совпадает с заданием экспорта");
  }
  VORLANE_TRY(reader.verify_files(cancel));
  return reader;
}

}  // namespace vorlane_mdict_export
