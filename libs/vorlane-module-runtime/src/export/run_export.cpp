#include "vorlane_module_runtime/export/run_export.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/held_folder.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_runtime/export/export_binding.hpp"
#include "vorlane_module_runtime/export/verify_export.hpp"
#include "vorlane_module_runtime/process/verify_os_signature.hpp"

namespace vorlane_module_runtime::export_ {

namespace {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::export_::ExportResultV1;

vorlane_model::error::AppError output_refused() {
  return {"export_output_invalid", "Нужна пустая папка задачи экспорта"};
}

// An absolute folder by its own metadata, with nothing in it, held from now
// on: the worker may rename or replace the name it is given, but what is
// verified is the folder it was given.
Result<vorlane_model::fs::HeldFolder> hold_empty_output(const std::filesystem::path& output) {
  if (!output.is_absolute()) return fail(output_refused());
  VORLANE_ASSIGN_OR_RETURN(auto folder, vorlane_model::fs::hold_folder(output, output_refused()));
  VORLANE_ASSIGN_OR_RETURN(const auto entries, vorlane_model::fs::list_held_folder(folder));
  if (!entries.empty()) return fail(output_refused());
  return folder;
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
  VORLANE_ASSIGN_OR_RETURN(const auto folder, hold_empty_output(output));
  if (!skip_signature) {
    VORLANE_TRY(process::verify_os_signature(invocation.root, manifest, cancel));
  }
  VORLANE_ASSIGN_OR_RETURN(auto result, converse(invocation, grant, output, cancel));
  if (progress) progress(75);
  VORLANE_TRY(verify_export(folder, output, result, cancel));
  // The caller takes the pair by the folder's name: it must still lead to
  // the folder verified, not to a link or a folder the worker put there.
  VORLANE_ASSIGN_OR_RETURN(const bool same, vorlane_model::fs::still_named(output, folder));
  if (!same) return std::unexpected(vorlane_module_contracts::export_::export_result_invalid());
  return result;
}

}  // namespace vorlane_module_runtime::export_
