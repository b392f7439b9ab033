#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "vorlane_desktop/export_jobs/export_target.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_model/package/package_manifest.hpp"

namespace vorlane_desktop::export_jobs {

// The package one export reads: its folder and manifest.
struct PackageToExport {
  std::filesystem::path folder;
  vorlane_model::package::PackageManifest manifest;
};

// One export, from a package to a new result folder inside `destination`:
// the result is assembled in a private hidden work folder there, recorded in
// the crash journal while it exists, and moved into place by one rename that
// never replaces anything. Without a given name the result is named after
// the title, and a taken name leads to "<name> (2)", "<name> (3)" and so on;
// a given name that is taken fails with export_destination_exists. Answers
// the published folder. Every failure leaves nothing published and no work
// folder; the journal file goes with the work folder, or stays for the next
// start's clean-up when the folder could not be removed. Runs on the export
// thread; takes no lock.
[[nodiscard]] vorlane_model::error::Result<std::filesystem::path> export_package(
    const ExportTarget& target, const PackageToExport& package,
    const std::filesystem::path& destination, const std::optional<std::string>& name,
    const std::filesystem::path& journal_folder, const vorlane_model::import::CancelToken& cancel,
    const ProgressCallback& progress);

}  // namespace vorlane_desktop::export_jobs
