/*
 * Serves the messages that imports leave behind, as one page of a job's list or as a summary for a
 * dictionary version. Both methods prefer the catalog's archive when it holds anything for the
 * job, and otherwise filter the list in the job's snapshot through actionable. Both hold job_mutex
 * from their first read to their last.
 */
#include <algorithm>

#include "vorlane_host/host/host.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_host {

using vorlane_model::error::Result;
using vorlane_model::import::ImportDiagnostic;
using vorlane_model::jobs::JobDiagnosticPage;
using vorlane_model::jobs::JobDiagnosticSummary;
using vorlane_model::jobs::JobStage;

namespace {

std::vector<ImportDiagnostic> actionable(const std::vector<ImportDiagnostic>& diagnostics) {
  std::vector<ImportDiagnostic> kept;
  for (const auto& diagnostic : diagnostics)
    if (!vorlane_model::jobs::is_suppressed_diagnostic_code(diagnostic.code))
      kept.push_back(diagnostic);
  return kept;
}

// The counts are unsigned, so a plain 3 - 5 would wrap to a huge number; here it gives 0.
std::uint64_t minus_or_zero(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : 0;
}

}  // namespace

Result<JobDiagnosticPage> Host::job_diagnostics(const std::string& job_id, std::uint64_t offset,
                                                std::uint32_t limit) const {
  std::lock_guard lock(inner_->job_mutex);
  VORLANE_ASSIGN_OR_RETURN(auto snapshot, job(job_id));
  // A limit of 0 still asks for one item, so a page before the end can move forward.
  const std::uint32_t clamped =
      std::clamp<std::uint32_t>(limit, 1, vorlane_model::jobs::kMaxDiagnosticPageSize);
  VORLANE_ASSIGN_OR_RETURN(auto archived, inner_->catalog->archived_diagnostic_count(job_id));
  JobDiagnosticPage page;
  std::uint64_t total = 0;
  if (archived > 0) {
    total = archived;
    if (offset < archived) {
      VORLANE_ASSIGN_OR_RETURN(page.items,
                               inner_->catalog->job_diagnostics_page(job_id, offset, clamped));
    }
  } else {
    // Filtered before paging, so offsets count only the messages that are kept.
    const auto available = actionable(snapshot.diagnostics);
    total = available.size();
    for (std::uint64_t i = offset; i < total && page.items.size() < clamped; ++i)
      page.items.push_back(available[i]);
  }
  // With 5 messages, offset 2 and limit 2 give items 2 and 3 and a next offset of 4. Offset 4
  // gives the last item, and 4 + 1 is not below 5, so no next offset is set.
  if (offset + page.items.size() < total) page.next_offset = offset + page.items.size();
  return page;
}

Result<std::optional<JobDiagnosticSummary>> Host::dictionary_diagnostic_summary(
    const std::string& dictionary_id, const std::string& version) const {
  std::lock_guard lock(inner_->job_mutex);
  VORLANE_ASSIGN_OR_RETURN(auto job_id,
                           inner_->catalog->dictionary_import_job(dictionary_id, version));
  // No known import job is an empty answer, not an error.
  if (!job_id) return std::optional<JobDiagnosticSummary>();
  VORLANE_ASSIGN_OR_RETURN(auto snapshot, job(*job_id));
  VORLANE_ASSIGN_OR_RETURN(auto archived, inner_->catalog->archived_diagnostic_count(*job_id));
  JobDiagnosticSummary summary;
  summary.job_id = snapshot.job_id;
  if (archived > 0) {
    summary.warnings = archived;
    summary.omitted = minus_or_zero(snapshot.diagnostic_count, archived);
  } else {
    summary.warnings = actionable(snapshot.diagnostics).size();
    // Subtracts the unfiltered list, because suppressed messages were stored and not omitted. Of
    // 10 counted, 8 stored and 3 of those suppressed, the summary shows 5 warnings and 2 omitted.
    summary.omitted = minus_or_zero(snapshot.diagnostic_count, snapshot.diagnostics.size());
  }
  summary.error = snapshot.error;
  summary.retryable = snapshot.stage == JobStage::failed || snapshot.stage == JobStage::interrupted;
  return std::optional(std::move(summary));
}

}  // namespace vorlane_host
