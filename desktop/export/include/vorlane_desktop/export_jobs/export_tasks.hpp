#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "vorlane_desktop/export_jobs/export_target.hpp"
#include "vorlane_desktop/export_jobs/export_work.hpp"
#include "vorlane_host/article/library_service.hpp"
#include "vorlane_host/direct_export/direct_export_source.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_modules/leases/module_lease.hpp"

namespace vorlane_desktop::export_jobs {

// A library export request (the "library" variant of a panel's export
// request): unknown keys ignored, a repeated known key refused.
struct InstalledExport {
  std::string dictionary_id;
  std::string dictionary_version;
  std::optional<std::string> name;
  ExportFormat target = ExportFormat::mdx;
};

// Where and how a task's result goes, the same for both kinds: the
// destination, the given name, the engine's export activity and the target.
struct Delivery {
  std::filesystem::path destination;
  std::optional<std::string> name;
  vorlane_host::ExportActivity activity;
  ExportTarget target;

  // `export_package` of `package` into the destination.
  [[nodiscard]] vorlane_model::error::Result<std::filesystem::path> publish(
      const PackageToExport& package, const vorlane_model::import::CancelToken& cancel,
      const ProgressCallback& progress) const;
};

// An export of a dictionary version of the library.
class InstalledTask final : public ExportWork {
 public:
  // Opens the export activity, then takes the version's leased package;
  // either error unchanged (core_update_prepared, dictionary_version_changed
  // among them).
  [[nodiscard]] static vorlane_model::error::Result<std::unique_ptr<InstalledTask>> make(
      vorlane_host::Host& host, ExportTarget target, const InstalledExport& request,
      std::filesystem::path destination);

  [[nodiscard]] bool direct() const override { return false; }
  [[nodiscard]] bool needs_package() const override { return false; }
  [[nodiscard]] std::string_view file_name() const override { return delivery_.target.file_name(); }
  [[nodiscard]] vorlane_model::error::Result<PackageToExport> package(
      const vorlane_model::import::CancelToken& cancel) override;
  [[nodiscard]] vorlane_model::error::Result<std::filesystem::path> publish(
      const PackageToExport& package, const vorlane_model::import::CancelToken& cancel,
      const ProgressCallback& progress) override {
    return delivery_.publish(package, cancel, progress);
  }
  [[nodiscard]] std::optional<RetryData> take_retry() override { return std::nullopt; }

 private:
  InstalledTask(vorlane_host::library::ExportSource source, Delivery delivery)
      : source_(std::move(source)), delivery_(std::move(delivery)) {}

  vorlane_host::library::ExportSource source_;
  Delivery delivery_;
};

// An export of sources chosen in a converter panel, through a temporary
// package that is built once and kept for a retry.
class DirectTask final : public ExportWork {
 public:
  // `importer_lease` keeps the importer's module version installed while the
  // job runs; a retry holds none.
  DirectTask(vorlane_host::direct_export::DirectExportSource source,
             std::filesystem::path destination,
             std::optional<vorlane_modules::leases::ModuleLease> importer_lease,
             std::optional<std::string> name, vorlane_host::ExportActivity activity,
             ExportTarget target);

  [[nodiscard]] bool direct() const override { return true; }
  [[nodiscard]] bool needs_package() const override;
  [[nodiscard]] std::string_view file_name() const override { return delivery_.target.file_name(); }
  [[nodiscard]] vorlane_model::error::Result<PackageToExport> package(
      const vorlane_model::import::CancelToken& cancel) override;
  [[nodiscard]] vorlane_model::error::Result<std::filesystem::path> publish(
      const PackageToExport& package, const vorlane_model::import::CancelToken& cancel,
      const ProgressCallback& progress) override {
    return delivery_.publish(package, cancel, progress);
  }
  [[nodiscard]] std::optional<RetryData> take_retry() override;

 private:
  std::optional<vorlane_host::direct_export::DirectExportSource> source_;
  std::optional<vorlane_modules::leases::ModuleLease> importer_lease_;
  Delivery delivery_;
};

}  // namespace vorlane_desktop::export_jobs

namespace vorlane_model::json {

template <>
struct Codec<vorlane_desktop::export_jobs::InstalledExport> {
  static JsonResult<vorlane_desktop::export_jobs::InstalledExport> read(const Node& node);
};

}  // namespace vorlane_model::json
