#include <algorithm>
#include <iterator>

#include "vorlane_model/jobs/cleanup_report.hpp"
#include "vorlane_model/jobs/job_diagnostic_page.hpp"
#include "vorlane_model/jobs/job_diagnostic_summary.hpp"

namespace vorlane_model {

bool jobs::is_suppressed_diagnostic_code(std::string_view code) {
  return code == "missing_abbreviations_file" || code == "repaired_markup";
}

namespace {

bool is_shown(const import::ImportDiagnostic& diagnostic) {
  return !jobs::is_suppressed_diagnostic_code(diagnostic.code);
}

}  // namespace

std::vector<import::ImportDiagnostic> jobs::available_diagnostics(
    std::span<const import::ImportDiagnostic> archived, const JobSnapshot& snapshot) {
  if (!archived.empty()) return {archived.begin(), archived.end()};
  std::vector<import::ImportDiagnostic> shown;
  std::ranges::copy_if(snapshot.diagnostics, std::back_inserter(shown), is_shown);
  return shown;
}

jobs::JobDiagnosticPage jobs::JobDiagnosticPage::slice(
    std::span<const import::ImportDiagnostic> available, std::uint64_t offset,
    std::uint64_t limit) {
  limit = std::clamp<std::uint64_t>(limit, 1, kMaxDiagnosticPageSize);
  JobDiagnosticPage page;
  if (offset >= available.size()) return page;
  const std::uint64_t end = std::min<std::uint64_t>(offset + limit, available.size());
  page.items.assign(available.begin() + static_cast<std::ptrdiff_t>(offset),
                    available.begin() + static_cast<std::ptrdiff_t>(end));
  if (end < available.size()) page.next_offset = end;
  return page;
}

jobs::JobDiagnosticSummary jobs::JobDiagnosticSummary::of(
    const JobSnapshot& snapshot, std::span<const import::ImportDiagnostic> archived) {
  JobDiagnosticSummary summary;
  summary.job_id = snapshot.job_id;
  // The count of available_diagnostics, without copying them.
  std::uint64_t held = archived.size();
  summary.warnings = held;
  if (archived.empty()) {
    held = snapshot.diagnostics.size();
    summary.warnings =
        static_cast<std::uint64_t>(std::ranges::count_if(snapshot.diagnostics, is_shown));
  }
  summary.omitted = snapshot.diagnostic_count > held ? snapshot.diagnostic_count - held : 0;
  summary.error = snapshot.error;
  summary.retryable = snapshot.stage == JobStage::failed || snapshot.stage == JobStage::interrupted;
  return summary;
}

namespace json {

void Codec<jobs::CleanupReport>::write(JsonWriter& out, const jobs::CleanupReport& value) {
  ObjectWriter(out)
      .field("removed_versions", value.removed_versions)
      .field("removed_generations", value.removed_generations)
      .field("removed_staging", value.removed_staging)
      .field("leased_versions", value.leased_versions);
}

void Codec<jobs::JobDiagnosticPage>::write(JsonWriter& out, const jobs::JobDiagnosticPage& value) {
  ObjectWriter(out).field("items", value.items).field("next_offset", value.next_offset);
}

void Codec<jobs::JobDiagnosticSummary>::write(JsonWriter& out,
                                              const jobs::JobDiagnosticSummary& value) {
  ObjectWriter(out)
      .field("job_id", value.job_id)
      .field("warnings", value.warnings)
      .field("omitted", value.omitted)
      .field("error", value.error)
      .field("retryable", value.retryable);
}

}  // namespace json
}  // namespace vorlane_model
