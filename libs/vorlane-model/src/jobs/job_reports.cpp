/*
 * Builds the reports on a job's diagnostics: the list, one page of it, and a summary with counts.
 * available_diagnostics takes the archive if it has entries and otherwise the snapshot's list
 * without the suppressed codes; slice cuts pages from such a list. JobDiagnosticSummary::of
 * repeats that choice for its counts, so the two must change together. The codecs at the end write
 * these reports and the cleanup report as JSON.
 */
#include <algorithm>
#include <iterator>

#include "vorlane_model/jobs/cleanup_report.hpp"
#include "vorlane_model/jobs/job_diagnostic_page.hpp"
#include "vorlane_model/jobs/job_diagnostic_summary.hpp"
#include "vorlane_model/json/field_table.hpp"

namespace vorlane_model {

// Codes must match exactly. is_shown applies this to the snapshot's diagnostics; archived ones are
// not put through it here.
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
  // The archive is returned whole, in its own order, and the snapshot's list is then ignored.
  if (!archived.empty()) return {archived.begin(), archived.end()};
  std::vector<import::ImportDiagnostic> shown;
  std::ranges::copy_if(snapshot.diagnostics, std::back_inserter(shown), is_shown);
  return shown;
}

// Offsets index into available, so a caller walking the pages must pass the same list each time.
// With 5 items, offset 2 and limit 2 give items 2 and 3 and next_offset 4; offset 4 then gives the
// last item and leaves next_offset unset.
jobs::JobDiagnosticPage jobs::JobDiagnosticPage::slice(
    std::span<const import::ImportDiagnostic> available, std::uint64_t offset,
    std::uint64_t limit) {
  // A limit of 0 becomes 1, so next_offset moves forward and paging cannot stall.
  limit = std::clamp<std::uint64_t>(limit, 1, kMaxDiagnosticPageSize);
  JobDiagnosticPage page;
  // Covers an empty list too. Past this line offset lies inside the list, which keeps the
  // iterators below in range.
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
    // Suppressed diagnostics still count as held, so hiding them lowers warnings but does not
    // raise omitted.
    held = snapshot.diagnostics.size();
    summary.warnings =
        static_cast<std::uint64_t>(std::ranges::count_if(snapshot.diagnostics, is_shown));
  }
  // Counts what the job saw but no longer holds: 120 counted and 100 held give 20. The test keeps
  // the unsigned subtraction from wrapping when more are held than counted.
  summary.omitted = snapshot.diagnostic_count > held ? snapshot.diagnostic_count - held : 0;
  summary.error = snapshot.error;
  // Every stage other than these two yields false.
  summary.retryable = snapshot.stage == JobStage::failed || snapshot.stage == JobStage::interrupted;
  return summary;
}

namespace json {

namespace {

using jobs::CleanupReport;
using jobs::JobDiagnosticPage;
using jobs::JobDiagnosticSummary;

constexpr auto kCleanupReport =
    record_fields("CleanupReport", field("removed_versions", &CleanupReport::removed_versions),
                  field("removed_generations", &CleanupReport::removed_generations),
                  field("removed_staging", &CleanupReport::removed_staging),
                  field("leased_versions", &CleanupReport::leased_versions));

constexpr auto kJobDiagnosticPage =
    record_fields("JobDiagnosticPage", field("items", &JobDiagnosticPage::items),
                  field("next_offset", &JobDiagnosticPage::next_offset));

constexpr auto kJobDiagnosticSummary = record_fields(
    "JobDiagnosticSummary", field("job_id", &JobDiagnosticSummary::job_id),
    field("warnings", &JobDiagnosticSummary::warnings),
    field("omitted", &JobDiagnosticSummary::omitted), field("error", &JobDiagnosticSummary::error),
    field("retryable", &JobDiagnosticSummary::retryable));

}  // namespace

void Codec<CleanupReport>::write(JsonWriter& out, const CleanupReport& value) {
  kCleanupReport.write(out, value);
}

void Codec<JobDiagnosticPage>::write(JsonWriter& out, const JobDiagnosticPage& value) {
  kJobDiagnosticPage.write(out, value);
}

void Codec<JobDiagnosticSummary>::write(JsonWriter& out, const JobDiagnosticSummary& value) {
  kJobDiagnosticSummary.write(out, value);
}

}  // namespace json
}  // namespace vorlane_model
