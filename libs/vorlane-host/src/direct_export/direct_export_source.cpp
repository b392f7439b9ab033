/*
 * Imports the selected source into a temporary package under the workspace and hands out a pointer
 * to it, running the import again only until it has once succeeded. The first prepare call goes
 * through import_once, which builds the package in a fresh folder and stores folder and package
 * together in prepared_. Later calls reopen that package and check it before returning the same
 * pointer. A failed or cancelled import leaves prepared_ empty, so the next call starts from the
 * beginning.
 */
#include "vorlane_host/direct_export/direct_export_source.hpp"

#include "../host/engine_files.hpp"
#include "vorlane_host/jobs/import_pipeline.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/id/uuid.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_storage/package/package_builder.hpp"
#include "vorlane_storage/package/package_reader.hpp"

namespace vorlane_host::direct_export {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_storage::package::PreparedPackage;

DirectExportSource::DirectExportSource(
    vorlane_model::import::SourceSelection selection,
    std::optional<Workspace> registration_workspace, Workspace workspace,
    vorlane_module_contracts::manifest::ImportBinding binding,
    vorlane_model::import::ImportOptions options,
    std::shared_ptr<const vorlane_module_contracts::import::ImportExecutor> executor)
    : selection_(std::move(selection)),
      binding_(std::move(binding)),
      options_(std::move(options)),
      executor_(std::move(executor)),
      registration_workspace_(std::move(registration_workspace)),
      workspace_(std::move(workspace)) {}

Result<void> DirectExportSource::import_once(const vorlane_model::import::CancelToken& cancel) {
  VORLANE_ASSIGN_OR_RETURN(auto path, files::create_temp_folder(workspace_.path(), ".tmp"));
  // Owned at once, so any failure below removes the folder again.
  Workspace folder(std::move(path));
  auto selection = selection_;
  selection.scratch_dir = folder.path() / "sources";
  const auto id = vorlane_model::id::new_uuid_v4_text();
  VORLANE_ASSIGN_OR_RETURN(auto builder,
                           vorlane_storage::package::PackageBuilder::create(
                               folder.path() / "package", jobs::import_metadata(binding_, id, id)));
  builder.set_cancel_token(cancel);
  VORLANE_TRY(executor_->execute(binding_, selection, options_, builder, cancel));
  // Catches a cancel that arrived while the executor was returning success, before the package is
  // finished.
  VORLANE_TRY(cancel.check());
  VORLANE_ASSIGN_OR_RETURN(auto package, std::move(builder).finish());
  // The folder moves in beside the package, so the files on disk last as long as the result that
  // names them.
  prepared_.emplace(Prepared{std::move(folder), std::move(package)});
  return {};
}

Result<const PreparedPackage*> DirectExportSource::prepare(
    const vorlane_model::import::CancelToken& cancel) {
  VORLANE_TRY(cancel.check());
  if (!prepared_) {
    VORLANE_TRY(import_once(cancel));
    // The pointer leads into prepared_, so it must not be used after this object is gone.
    return &prepared_->package;
  }
  VORLANE_ASSIGN_OR_RETURN(auto reader,
                           vorlane_storage::package::PackageReader::open(prepared_->package.path));
  // A manifest that differs from the one kept in memory ends the call before the files are
  // verified.
  if (vorlane_model::json::to_value(reader.manifest()) !=
      vorlane_model::json::to_value(prepared_->package.manifest))
    return fail("dictionary_mismatch", "Временный пакет изменился");
  VORLANE_TRY(reader.verify_with_cancel(cancel));
  return &prepared_->package;
}

}  // namespace vorlane_host::direct_export
