#pragma once

#include <set>
#include <string>
#include <utility>

#include "vorlane_host/host/inner.hpp"
#include "vorlane_model/jobs/recovery_report.hpp"

namespace vorlane_host::recovery::detail {

using Pair = std::pair<std::string, std::string>;  // dictionary id, version

// What one recovery pass has found so far.
struct Run {
  Inner& inner;
  vorlane_model::jobs::RecoveryReport report;
  std::set<Pair> broken;  // active versions whose package failed its check
  std::set<Pair> active;  // the active versions once the packages are settled
  std::string generation;
};

// A damaged active version: back to the previous one when that verifies in
// full, else the dictionary leaves search. Recorded in `run`.
[[nodiscard]] vorlane_model::error::Result<void> repair(Run& run, const std::string& id,
                                                        const std::string& version);

// An import job whose version was found damaged ends failed with
// package_unavailable, the message telling whether its dictionary rolled
// back.
[[nodiscard]] vorlane_model::error::Result<void> fail_broken(Run& run, const jobs::StoredJob& job);

}  // namespace vorlane_host::recovery::detail
