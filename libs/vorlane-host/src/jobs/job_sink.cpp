#include "vorlane_host/jobs/job_sink.hpp"

#include "vorlane_host/host/inner.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/jobs/job_diagnostic_page.hpp"

namespace vorlane_host::jobs {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::jobs::JobStage;
using vorlane_model::jobs::JobUnit;
namespace manifest = vorlane_module_contracts::manifest;

namespace {

bool bound_to_mdx_importer(const StoredJob& job) {
  if (!job.import_binding) return false;
  const auto* module = std::get_if<manifest::ImportBinding::Module>(&job.import_binding->variant);
  return module != nullptr && module->module_ref.id.str() == kMdxImporterId;
}

}  // namespace

Result<void> JobSink::push(vorlane_model::entry::ImportedEntry entry) {
  VORLANE_TRY(builder_.push(std::move(entry)));
  ++entries_;
  if (entries_ % kEntryReportInterval != 0 || progress_reported_) return {};
  VORLANE_TRY(flush_diagnostics());
  return inner_->stage(job_id_, JobStage::building_package, entries_, std::nullopt,
                       JobUnit::entries);
}

Result<void> JobSink::report(std::uint64_t completed, std::uint64_t total, bool in_bytes) {
  // A total of 0 says nothing about progress and is not worth a write.
  if (total == 0) return {};
  // Importers attach progress to every entry. Each report is a saved job
  // record with a flush, so saving each one made a worker import many times
  // slower than the import itself; the first, the last and one per interval
  // of pushed entries show the same progress.
  const bool due = !progress_reported_ || completed >= total ||
                   entries_ >= entries_at_report_ + kEntryReportInterval;
  progress_reported_ = true;
  if (!due) return {};
  entries_at_report_ = entries_;
  VORLANE_TRY(flush_diagnostics());
  return inner_->stage(job_id_, JobStage::building_package, completed, total,
                       in_bytes ? JobUnit::bytes : JobUnit::entries);
}

Result<void> JobSink::package_progress(std::uint64_t completed, std::uint64_t total) {
  return report(completed, total, true);
}

Result<void> JobSink::package_entry_progress(std::uint64_t completed, std::uint64_t total) {
  return report(completed, total, false);
}

Result<void> JobSink::metadata(vorlane_model::entry::DictionaryMetadata metadata) {
  VORLANE_TRY(builder_.metadata(std::move(metadata)));
  return inner_->stage(job_id_, JobStage::building_package, 0, std::nullopt, JobUnit::entries);
}

Result<void> JobSink::resource(vorlane_model::import::ImportedResource resource) {
  return builder_.resource(std::move(resource));
}

Result<void> JobSink::diagnostic(vorlane_model::import::ImportDiagnostic diagnostic) {
  if (vorlane_model::jobs::is_suppressed_diagnostic_code(diagnostic.code)) return {};
  diagnostics_.push_back(std::move(diagnostic));
  if (diagnostics_.size() < kDiagnosticBatch) return {};
  return flush_diagnostics();
}

Result<void> JobSink::prepared_sources(
    std::vector<vorlane_model::import::SourceFingerprint> sources) {
  auto changed = inner_->update_job(job_id_, [&](StoredJob& job) -> Result<void> {
    // The MDX importer reads files it staged itself; different files by
    // now mean someone changed them in between.
    if (bound_to_mdx_importer(job) && !job.sources.empty() &&
        !vorlane_model::import::same_fingerprints(job.sources, sources))
      return fail("source_changed", "Подготовленные файлы MDX/MDD изменились перед чтением");
    job.sources = sources;
    return {};
  });
  if (!changed) return std::unexpected(std::move(changed).error());
  return {};
}

Result<void> JobSink::source_progress(std::uint64_t completed, std::uint64_t total) {
  return inner_->stage(job_id_, JobStage::preparing, completed, total, JobUnit::bytes);
}

Result<void> JobSink::flush_diagnostics() {
  if (diagnostics_.empty()) return {};
  // Filled by the change, which sees the record's count under the job-record
  // lock; the save that follows reads it through the reference.
  std::optional<vorlane_storage::catalog::DiagnosticBatch> batch;
  auto changed = inner_->update_job_with_diagnostics(
      job_id_,
      [&](StoredJob& job) -> Result<void> {
        auto& kept = job.snapshot.diagnostics;
        batch =
            vorlane_storage::catalog::DiagnosticBatch{diagnostics_, job.snapshot.diagnostic_count};
        job.snapshot.diagnostic_count += diagnostics_.size();
        for (const auto& diagnostic : diagnostics_) {
          if (kept.size() >= kInlineDiagnostics) break;
          kept.push_back(diagnostic);
        }
        return {};
      },
      batch);
  if (!changed) return std::unexpected(std::move(changed).error());
  diagnostics_.clear();
  return {};
}

}  // namespace vorlane_host::jobs
