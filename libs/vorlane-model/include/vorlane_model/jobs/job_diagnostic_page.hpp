#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vorlane_model/import/import_diagnostic.hpp"
#include "vorlane_model/jobs/job_snapshot.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::jobs {

// The page size is clamped to this range.
inline constexpr std::uint64_t kMaxDiagnosticPageSize = 50;

// Diagnostic codes that are kept out of a job's visible warnings: the job
// sink drops them, and the snapshot's kept list does not show them.
[[nodiscard]] bool is_suppressed_diagnostic_code(std::string_view code);

// The diagnostics a job shows: its archived ones when the archive holds any,
// else the snapshot's kept ones without the suppressed codes.
[[nodiscard]] std::vector<import::ImportDiagnostic> available_diagnostics(
    std::span<const import::ImportDiagnostic> archived, const JobSnapshot& snapshot);

// One page of a job's diagnostics.
struct JobDiagnosticPage {
  std::vector<import::ImportDiagnostic> items;
  // Where the next page starts; absent once this page reaches the end.
  std::optional<std::uint64_t> next_offset;

  // At most `limit` (clamped to 1..50) items from `offset` on.
  [[nodiscard]] static JobDiagnosticPage slice(std::span<const import::ImportDiagnostic> available,
                                               std::uint64_t offset, std::uint64_t limit);

  friend bool operator==(const JobDiagnosticPage&, const JobDiagnosticPage&) = default;
};

}  // namespace vorlane_model::jobs

namespace vorlane_model::json {

// Written only (as a JSON value for module panels): {"items","next_offset"},
// "next_offset" null when absent.
template <>
struct Codec<jobs::JobDiagnosticPage> {
  static void write(JsonWriter& out, const jobs::JobDiagnosticPage& value);
};

}  // namespace vorlane_model::json
