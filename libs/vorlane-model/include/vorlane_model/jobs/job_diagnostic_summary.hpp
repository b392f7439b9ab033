#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vorlane_model/error/app_error_json.hpp"
#include "vorlane_model/import/import_diagnostic.hpp"
#include "vorlane_model/jobs/job_snapshot.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::jobs {

// The diagnostics of the import job behind a dictionary version. An absent
// summary (no such job) is written as null.
struct JobDiagnosticSummary {
  std::string job_id;
  // Diagnostics available, counted as for a page.
  std::uint64_t warnings = 0;
  // Reported in all minus still held (archived, else kept in the snapshot),
  // never below 0.
  std::uint64_t omitted = 0;
  std::optional<error::AppError> error;
  // True exactly for "failed" and "interrupted".
  bool retryable = false;

  [[nodiscard]] static JobDiagnosticSummary of(const JobSnapshot& snapshot,
                                               std::span<const import::ImportDiagnostic> archived);

  friend bool operator==(const JobDiagnosticSummary&, const JobDiagnosticSummary&) = default;
};

}  // namespace vorlane_model::jobs

namespace vorlane_model::json {

// Written only: {"job_id","warnings","omitted","error","retryable"}.
template <>
struct Codec<jobs::JobDiagnosticSummary> {
  static void write(JsonWriter& out, const jobs::JobDiagnosticSummary& value);
};

}  // namespace vorlane_model::json
