#pragma once

#include <memory>
#include <string>

#include "vorlane_host/jobs/stored_job.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_model/package/package_metadata.hpp"
#include "vorlane_module_contracts/manifest/import_binding.hpp"
#include "vorlane_storage/package/package_reader.hpp"
#include "vorlane_storage/package/prepared_package.hpp"

namespace vorlane_host {
class Inner;
}

namespace vorlane_host::jobs {

// The import walk of one job, on the job thread under the worker lock: build
// (or reuse) the package, publish it, index its headwords, activate it,
// index its full text, end ready. A run that resumes skips what is done: an
// existing published package goes straight to the headword pass, a finished
// staged package straight to publication, an active version straight to the
// full-text pass. Any failure ends the walk with that error; the worker then
// records the job as failed or cancelled.
[[nodiscard]] vorlane_model::error::Result<void> run_import(
    const std::shared_ptr<Inner>& inner, const std::string& job_id,
    const vorlane_model::import::CancelToken& cancel);

// The new package's identity, with the importer named after the binding.
[[nodiscard]] vorlane_model::package::PackageMetadata import_metadata(
    const vorlane_module_contracts::manifest::ImportBinding& binding,
    const std::string& dictionary_id, const std::string& dictionary_version);

// The published package of a version; dictionary_mismatch "Пакет не
// соответствует каталогу" when its manifest names another one.
[[nodiscard]] vorlane_model::error::Result<vorlane_storage::package::PackageReader>
published_reader(const Inner& inner, const std::string& dictionary_id,
                 const std::string& dictionary_version);

// The same, fully verified.
[[nodiscard]] vorlane_model::error::Result<vorlane_storage::package::PreparedPackage>
verified_published(const Inner& inner, const std::string& dictionary_id,
                   const std::string& dictionary_version);

// Whether the job can resume without importing again: its published package
// verifies, or its staged package is finished, verifies and names the job's
// version (dictionary_mismatch "Временный пакет не соответствует задаче" when
// it names another).
[[nodiscard]] vorlane_model::error::Result<bool> has_complete_package(const Inner& inner,
                                                                      const StoredJob& job);

}  // namespace vorlane_host::jobs
