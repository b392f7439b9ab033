#pragma once

#include <cstdint>
#include <functional>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_module_contracts/manifest/module_manifest.hpp"
#include "vorlane_module_contracts/worker/export_records.hpp"
#include "vorlane_module_runtime/process/worker_invocation.hpp"

namespace vorlane_module_runtime::export_ {

// Receives the percentage of an export done, 0 to 100.
using ProgressCallback = std::function<void(std::uint32_t percent)>;

// One export run, on the calling thread, in this order: the grant's output
// path (its conversion error unchanged) must be absolute, a directory by its
// own metadata (a link to a folder is refused) and hold no entry at all, else
// export_output_invalid "Нужна пустая папка задачи экспорта" (failures to
// look are the I/O conversion); unless `skip_signature`, the entrypoint
// checked against `manifest` (`process::verify_os_signature`); the worker
// run ("start_export" with the grant, contract "export_contract" 1, the
// output folder as working and error-tail folder), its errors unchanged;
// `progress` once with 75 (when set); `verify_export` through the folder
// held since before the run, and the output path must still name that very
// folder (not a link, not another folder put in its place), else
// export_result_invalid "Экспортёр не подготовил пару MDX/MDD". Answers the
// verified result.
[[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::export_::ExportResultV1>
run_export(const process::WorkerInvocation& invocation,
           const vorlane_module_contracts::manifest::ModuleManifestV1& manifest,
           const vorlane_module_contracts::export_::ExportGrantV1& grant,
           const vorlane_model::import::CancelToken& cancel, bool skip_signature,
           const ProgressCallback& progress);

}  // namespace vorlane_module_runtime::export_
