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

// When the file checks of the active packages run: within `recover`, or,
// for the engine's opening, after it (see `PackageChecks`): `recover` then
// only opens each package and compares its manifest with the remembered one.
enum class FileChecks { now, deferred };

// Start-up recovery, run once by the opening before the job worker starts:
// checks the package of every active version (rolling a damaged one back to
// its verified previous version, or taking its dictionary out of search),
// then settles every unfinished stored job: interrupted, ready, or reset to
// be queued again. A stored row that cannot be read (or whose id is not an
// identifier) is moved once into the catalog's table of damaged rows, where
// it is kept, and reported; so one bad row never makes the profile
// unopenable nor blocks a later reader of the jobs. `deep` runs the full
// package check on active versions, always within the call; the opening
// passes false (file checksums only) with the file checks deferred.
[[nodiscard]] vorlane_model::error::Result<vorlane_model::jobs::RecoveryReport> recover(
    const std::shared_ptr<Inner>& inner, bool deep, FileChecks files = FileChecks::now);

// The deferred file checks, run by the job worker before its first job. A
// version that fails is repaired as `recover` repairs one: under the writer
// guard, while it is still the active version, rolled back or taken out of
// search, the engine's snapshot replaced, the import jobs of that version
// failed (and dropped from the queue), the typo index woken and a rebuild
// queued when the index now needs one. A repair that cannot be made (writes
// paused, a catalog error) is left to the next opening, which checks the
// version again; its articles stay refused meanwhile. Ends early when the
// engine closes.
void finish_package_checks(const std::shared_ptr<Inner>& inner);

// Checks one published version against the manifest the catalog remembered
// as verified; answers the manifest to remember when none was remembered.
[[nodiscard]] vorlane_model::error::Result<std::optional<vorlane_model::package::PackageManifest>>
verify_package(const Inner& inner, const std::string& dictionary_id,
               const std::string& dictionary_version, bool deep);

}  // namespace vorlane_host::recovery
