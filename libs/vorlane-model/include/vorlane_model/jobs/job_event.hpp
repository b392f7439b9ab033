#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vorlane_model/jobs/job_snapshot.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_model::jobs {

// The progress notice published for a saved change of a job ("job_event").
struct JobEvent {
  std::uint32_t api_version = 1;
  std::string job_id;
  std::uint64_t sequence = 0;
  JobStage stage = JobStage::queued;
  std::uint64_t completed = 0;
  std::optional<std::uint64_t> total;
  JobUnit unit = JobUnit::entries;
  // The last diagnostic the snapshot keeps: once the kept list is full this
  // is the last kept one, not the latest reported.
  std::optional<import::ImportDiagnostic> diagnostic;
  std::optional<error::AppError> error;

  // Always api_version 1, whatever the snapshot says.
  [[nodiscard]] static JobEvent from(const JobSnapshot& snapshot);

  friend bool operator==(const JobEvent&, const JobEvent&) = default;
};

}  // namespace vorlane_model::jobs

namespace vorlane_model::json {

// Compact text in declaration order, the optionals written as null. Never read.
template <>
struct Codec<jobs::JobEvent> {
  static void write(JsonWriter& out, const jobs::JobEvent& value);
};

}  // namespace vorlane_model::json
