/*
 * Runs one export in a fixed order: the granted package is opened and checked, then the MDX and
 * the MDD are written from the same reader. The first failure ends the run, and both files add to
 * the same counts.
 */
#include "vorlane_mdict_export/export_package.hpp"

#include "dictionary_files.hpp"
#include "package_check.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_mdict_export {

vorlane_model::error::Result<vorlane_module_contracts::export_::ExportResultV1> export_package(
    const vorlane_module_contracts::export_::ExportGrantV1& grant,
    vorlane_module_sdk::worker::OutboxWriter& outbox,
    const vorlane_model::import::CancelToken& cancel, ExportCounts& counts) {
  VORLANE_ASSIGN_OR_RETURN(auto reader, open_granted_package(grant, cancel));
  vorlane_module_contracts::export_::ExportResultV1 result;
  VORLANE_ASSIGN_OR_RETURN(result.mdx, write_mdx(reader, outbox, cancel, counts));
  VORLANE_ASSIGN_OR_RETURN(result.mdd, write_mdd(reader, outbox, cancel, counts));
  return result;
}

}  // namespace vorlane_mdict_export
