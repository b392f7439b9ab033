#pragma once

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_module_contracts/worker/export_records.hpp"
#include "vorlane_storage/package/package_reader.hpp"

namespace vorlane_mdict_export {

// The granted package, open, once its manifest names the granted dictionary
// version and content digest and its files match their digests.
[[nodiscard]] vorlane_model::error::Result<vorlane_storage::package::PackageReader>
open_granted_package(const vorlane_module_contracts::export_::ExportGrantV1& grant,
                     const vorlane_model::import::CancelToken& cancel);

}  // namespace vorlane_mdict_export
