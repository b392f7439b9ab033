/*
 * Gets a package from an installed dictionary or a direct source, and publishes it through a
 * Delivery that bundles target, destination, name and activity. The installed task resolves its
 * source when it is made, so its package() just pairs folder and manifest; the direct task
 * prepares its source on demand. Once that source is prepared, take_retry() can move it out
 * together with the target's binding, which is what another attempt needs.
 */
#include "vorlane_desktop/export_jobs/export_tasks.hpp"

#include "vorlane_model/error/try.hpp"

namespace vorlane_desktop::export_jobs {

using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;

Result<std::filesystem::path> Delivery::publish(const PackageToExport& package,
                                                const CancelToken& cancel,
                                                const ProgressCallback& progress) const {
  return export_package(target, package, destination, name, activity.journal(), cancel, progress);
}

Result<std::unique_ptr<InstalledTask>> InstalledTask::make(vorlane_host::Host& host,
                                                           ExportTarget target,
                                                           const InstalledExport& request,
                                                           std::filesystem::path destination) {
  // The activity comes first, so a refusal ends the call before the library is asked. If the
  // lookup fails instead, the local activity is destroyed on return.
  VORLANE_ASSIGN_OR_RETURN(auto activity, host.begin_export());
  VORLANE_ASSIGN_OR_RETURN(
      auto source, host.library().export_source(request.dictionary_id, request.dictionary_version));
  return std::unique_ptr<InstalledTask>(new InstalledTask(
      std::move(source),
      Delivery{std::move(destination), request.name, std::move(activity), std::move(target)}));
}

Result<PackageToExport> InstalledTask::package(const CancelToken&) {
  return PackageToExport{source_.folder, source_.manifest};
}

DirectTask::DirectTask(vorlane_host::direct_export::DirectExportSource source,
                       std::filesystem::path destination,
                       std::optional<vorlane_modules::leases::ModuleLease> importer_lease,
                       std::optional<std::string> name, vorlane_host::ExportActivity activity,
                       ExportTarget target)
    : source_(std::in_place, std::move(source)),
      importer_lease_(std::move(importer_lease)),
      delivery_{std::move(destination), std::move(name), std::move(activity), std::move(target)} {}

bool DirectTask::needs_package() const {
  return source_ && !source_->prepared();
}

// source_ is dereferenced unchecked, so call this only while the source is held, before
// take_retry() has given it away.
Result<PackageToExport> DirectTask::package(const CancelToken& cancel) {
  VORLANE_ASSIGN_OR_RETURN(const auto* prepared, source_->prepare(cancel));
  return PackageToExport{prepared->path, prepared->manifest};
}

std::optional<RetryData> DirectTask::take_retry() {
  if (!source_ || !source_->prepared()) return std::nullopt;
  std::optional<RetryData> retry(RetryData{std::move(*source_), delivery_.target.binding()});
  // A moved-from optional still counts as engaged. The reset makes a second take_retry() return
  // nothing and needs_package() return false.
  source_.reset();
  return retry;
}

}  // namespace vorlane_desktop::export_jobs
