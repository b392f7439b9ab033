#pragma once

#include <string>
#include <vector>

namespace vorlane_model::jobs {

// What start-up recovery did, each list in the order of discovery.
struct RecoveryReport {
  std::vector<std::string> interrupted_jobs;  // import jobs set to interrupted
  std::vector<std::string> resumed_jobs;      // jobs reset to run again
  std::vector<std::string> unavailable_dictionaries;
  std::vector<std::string> rolled_back_dictionaries;
  std::vector<std::string> queued_jobs;  // to queue, the same ids as resumed_jobs
  // Stored job rows that could not be read, by their keys; moved as they
  // are into the catalog's table of damaged rows.
  std::vector<std::string> unreadable_jobs;

  friend bool operator==(const RecoveryReport&, const RecoveryReport&) = default;
};

}  // namespace vorlane_model::jobs
