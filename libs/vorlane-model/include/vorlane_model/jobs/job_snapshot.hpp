#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_model/error/app_error_json.hpp"
#include "vorlane_model/import/import_diagnostic.hpp"
#include "vorlane_model/jobs/job_kind.hpp"
#include "vorlane_model/jobs/job_stage.hpp"
#include "vorlane_model/jobs/job_unit.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::jobs {

// The complete visible state of one background job. Only the library engine
// changes it; the record itself has no behaviour.
struct JobSnapshot {
  std::uint32_t api_version = 1;
  // Random UUID v4, hyphenated lower-case.
  std::string job_id;
  JobKind kind = JobKind::import;
  // Revision of the job record: 1 at creation, +1 with every saved change.
  std::uint64_t sequence = 1;
  JobStage stage = JobStage::queued;
  std::uint64_t completed = 0;
  std::optional<std::uint64_t> total;
  JobUnit unit = JobUnit::entries;
  // Import: target dictionary and the version it produces; rebuild: empty.
  std::string dictionary_id;
  std::string dictionary_version;
  bool cancel_requested = false;
  // The diagnostics kept in the record, in report order; the engine stops
  // adding at its limit while `diagnostic_count` keeps counting.
  std::vector<import::ImportDiagnostic> diagnostics;
  std::uint64_t diagnostic_count = 0;
  std::optional<error::AppError> error;

  friend bool operator==(const JobSnapshot&, const JobSnapshot&) = default;
};

// The fourteen keys of a snapshot, which a stored job record holds flattened
// beside its own.
inline constexpr std::string_view kJobSnapshotKeys[] = {"api_version",
                                                        "job_id",
                                                        "kind",
                                                        "sequence",
                                                        "stage",
                                                        "completed",
                                                        "total",
                                                        "unit",
                                                        "dictionary_id",
                                                        "dictionary_version",
                                                        "cancel_requested",
                                                        "diagnostics",
                                                        "diagnostic_count",
                                                        "error"};

// Adds the snapshot's fourteen entries to `record`, a JSON object, at its own
// level (the stored job record is built this way).
void write_flattened(const JobSnapshot& snapshot, json::Value& record);

// Reads the snapshot from a stored job record: takes exactly its fourteen
// keys and ignores every other one; a snapshot key repeated in buffered
// content is refused; every key but "total" and "error" is required.
[[nodiscard]] json::JsonResult<JobSnapshot> read_flattened(const json::Node& record);

}  // namespace vorlane_model::jobs

namespace vorlane_model::json {

// Compact text in declaration order, "total" and "error" written as null when
// absent, integers never as strings. Written only; the stored form is read
// through read_flattened.
template <>
struct Codec<jobs::JobSnapshot> {
  static void write(JsonWriter& out, const jobs::JobSnapshot& value);
};

}  // namespace vorlane_model::json
