#pragma once

#include <string>
#include <variant>

namespace vorlane_host::jobs {

// The message of the job queue: run one job, or end the worker.
struct Run {
  std::string job_id;
};
struct Stop {};
using Work = std::variant<Run, Stop>;

// Messages the job queue holds; `enqueue` never waits for room.
inline constexpr std::size_t kJobQueueCapacity = 32;

}  // namespace vorlane_host::jobs
