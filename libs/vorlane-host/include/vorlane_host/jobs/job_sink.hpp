#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorlane_model/import/import_sink.hpp"
#include "vorlane_storage/package/package_builder.hpp"

namespace vorlane_host {
class Inner;
}

namespace vorlane_host::jobs {

// Diagnostics the sink buffers before it writes them to the job at once.
inline constexpr std::size_t kDiagnosticBatch = 256;
// Diagnostics a job record keeps inline; the archive keeps all of them.
inline constexpr std::size_t kInlineDiagnostics = 200;
// Pushed entries between two saved progress reports, the engine's own or
// the importer's.
inline constexpr std::uint64_t kEntryReportInterval = 256;

// The import sink of one running import job: entries, metadata and resources
// go to the job's package builder; progress, fingerprints and diagnostics
// become saved changes of the job record (each one event). Lives on the job
// thread for one build; the importer calls it from that thread only, so it
// needs no lock of its own. Record changes take the job-record lock.
class JobSink final : public vorlane_model::import::ImportSink {
 public:
  JobSink(std::shared_ptr<Inner> inner, std::string job_id,
          vorlane_storage::package::PackageBuilder& builder)
      : inner_(std::move(inner)), job_id_(std::move(job_id)), builder_(builder) {}

  vorlane_model::error::Result<void> push(vorlane_model::entry::ImportedEntry entry) override;
  vorlane_model::error::Result<void> package_progress(std::uint64_t completed,
                                                      std::uint64_t total) override;
  vorlane_model::error::Result<void> package_entry_progress(std::uint64_t completed,
                                                            std::uint64_t total) override;
  vorlane_model::error::Result<void> metadata(
      vorlane_model::entry::DictionaryMetadata metadata) override;
  vorlane_model::error::Result<void> resource(
      vorlane_model::import::ImportedResource resource) override;
  vorlane_model::error::Result<void> diagnostic(
      vorlane_model::import::ImportDiagnostic diagnostic) override;
  vorlane_model::error::Result<void> prepared_sources(
      std::vector<vorlane_model::import::SourceFingerprint> sources) override;
  vorlane_model::error::Result<void> source_progress(std::uint64_t completed,
                                                     std::uint64_t total) override;

  // Writes the buffered diagnostics; on failure they stay buffered for the
  // next flush.
  [[nodiscard]] vorlane_model::error::Result<void> flush_diagnostics();

 private:
  vorlane_model::error::Result<void> report(std::uint64_t completed, std::uint64_t total,
                                            bool in_bytes);

  std::shared_ptr<Inner> inner_;
  std::string job_id_;
  vorlane_storage::package::PackageBuilder& builder_;
  std::vector<vorlane_model::import::ImportDiagnostic> diagnostics_;
  std::uint64_t entries_ = 0;
  // The pushed count at the last saved progress report of the importer's own.
  std::uint64_t entries_at_report_ = 0;
  bool progress_reported_ = false;
};

}  // namespace vorlane_host::jobs
