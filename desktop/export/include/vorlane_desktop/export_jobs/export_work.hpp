#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "vorlane_desktop/export_jobs/export_package.hpp"
#include "vorlane_desktop/export_jobs/export_target.hpp"
#include "vorlane_host/direct_export/direct_export_source.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"

namespace vorlane_desktop::export_jobs {

// What a failed converter export leaves for "retry_export": its source with
// the temporary package already built, and how to bind its target again.
struct RetryData {
  vorlane_host::direct_export::DirectExportSource source;
  ExportTargetBinding binding;
};

// The work of one export job: a dictionary version of the library
// (installed) or sources chosen in a converter panel (direct). The object
// holds the engine's export activity, so the engine's count of running
// exports stays raised until the export thread drops it.
class ExportWork {
 public:
  ExportWork() = default;
  ExportWork(const ExportWork&) = delete;
  ExportWork& operator=(const ExportWork&) = delete;
  virtual ~ExportWork() = default;

  [[nodiscard]] virtual bool direct() const = 0;
  // A direct export whose temporary package is still to be built.
  [[nodiscard]] virtual bool needs_package() const = 0;
  // "dictionary.mdx" or "dictionary.dsl", by the target.
  [[nodiscard]] virtual std::string_view file_name() const = 0;
  // The package to export: the leased version's, or the temporary package,
  // built on the first call (a direct export's "preparing").
  [[nodiscard]] virtual vorlane_model::error::Result<PackageToExport> package(
      const vorlane_model::import::CancelToken& cancel) = 0;
  // `export_package` of that package with this work's target, destination,
  // name and journal folder.
  [[nodiscard]] virtual vorlane_model::error::Result<std::filesystem::path> publish(
      const PackageToExport& package, const vorlane_model::import::CancelToken& cancel,
      const ProgressCallback& progress) = 0;
  // A direct export's source and target binding, once its temporary package
  // exists; nothing otherwise. Takes them out of the work.
  [[nodiscard]] virtual std::optional<RetryData> take_retry() = 0;
};

}  // namespace vorlane_desktop::export_jobs
