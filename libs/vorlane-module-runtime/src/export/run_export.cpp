#include "vorlane_module_runtime/export/run_export.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/entry_kind.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_runtime/export/export_binding.hpp"
#include "vorlane_module_runtime/export/verify_export.hpp"
#include "vorlane_module_runtime/process/verify_os_signature.hpp"

namespace vorlane_module_runtime::export_ {

namespace {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::export_::ExportResultV1;

// An absolute folder by its own metadata, with nothing in it.
Result<void> check_output_folder(const std::filesystem::path& output) {
  const auto refused = [] {
    return fail("export_output_invalid", "Нужна пустая папка задачи экспорта");
  };
  if (!output.is_absolute()) return refused();
  VORLANE_ASSIGN_OR_RETURN(const auto kind, vorlane_model::fs::entry_kind(output));
  if (kind != vorlane_model::fs::EntryKind::folder) return refused();
  VORLANE_ASSIGN_OR_RETURN(const auto entries, vorlane_model::fs::list_folder(output));
  if (!entries.empty()) return refused();
  return {};
}

Result<ExportResultV1> converse(const process::WorkerInvocation& invocation,
                                const vorlane_module_contracts::export_::ExportGrantV1& grant,
                                const std::filesystem::path& output,
                                const vorlane_model::import::CancelToken& cancel) {
  ExportResultV1 result;
  process::ExchangeSpec spec{vorlane_model::json::to_value(grant),
                             output,
                             output,
                             "start_export",
                             "export_contract",
                             kExportContract,
                             {},
                             [&result](const vorlane_model::json::Value& body) -> Result<void> {
                               VORLANE_ASSIGN_OR_RETURN(
                                   result, vorlane_model::json::from_value<ExportResultV1>(body));
                               return {};
                             }};
  VORLANE_TRY(invocation.exchange(spec, cancel));
  return result;
}

}  // namespace

Result<ExportResultV1> run_export(
    const process::WorkerInvocation& invocation,
    const vorlane_module_contracts::manifest::ModuleManifestV1& manifest,
    const vorlane_module_contracts::export_::ExportGrantV1& grant,
    const vorlane_model::import::CancelToken& cancel, bool skip_signature,
    const ProgressCallback& progress) {
  VORLANE_ASSIGN_OR_RETURN(const auto output, grant.output.to_path());
  VORLANE_TRY(check_output_folder(output));
  if (!skip_signature) {
    VORLANE_TRY(process::verify_os_signature(invocation.root, manifest, cancel));
  }
  VORLANE_ASSIGN_OR_RETURN(auto result, converse(invocation, grant, output, cancel));
  if (progress) progress(75);
  VORLANE_TRY(verify_export(output, result, cancel));
  return result;
}

}  // namespace vorlane_module_runtime::export_
