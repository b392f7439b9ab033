#pragma once

#include <memory>
#include <optional>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/jobs/recovery_report.hpp"
#include "vorlane_model/package/package_manifest.hpp"

namespace vorlane_host {
class Inner;
}

namespace vorlane_host::recovery {

// Start-up recovery, run once by the opening before the job worker starts:
// checks the package of every active version (rolling a damaged one back to
// its verified previous version, or taking its dictionary out of search),
// then settles every unfinished stored job: interrupted, ready, or reset to
// be queued again. A stored row that cannot be read (or whose id is not an
// identifier) is moved once into the catalog's table of damaged rows, where
// it is kept, and reported; so one bad row never makes the profile
// unopenable nor blocks a later reader of the jobs. `deep` runs the full
// package check on active versions; the opening passes false (file
// checksums only).
[[nodiscard]] vorlane_model::error::Result<vorlane_model::jobs::RecoveryReport> recover(
    const std::shared_ptr<Inner>& inner, bool deep);

// Checks one published version against the manifest the catalog remembered
// as verified; answers the manifest to remember when none was remembered.
[[nodiscard]] vorlane_model::error::Result<std::optional<vorlane_model::package::PackageManifest>>
verify_package(const Inner& inner, const std::string& dictionary_id,
               const std::string& dictionary_version, bool deep);

}  // namespace vorlane_host::recovery
